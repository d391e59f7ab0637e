#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KeyBook.h"
#include "MqttSink.h"
#include "ReadOptions.h"
#include "RunLock.h"

// kestrova-read's broker, wired from its options: this reader's topics and
// Home Assistant's discovery, named by node and reader.

// This reader's topics, PREFIX/NODE/READER; nothing, with *error set, when
// the host's name (the default node) is no node name.
std::optional<ReaderTopics> TopicsFor(const ReadOptions& options, std::string* error);

// The broker sink, with Home Assistant's part where asked for; `book`
// names the keys. `previousConfig`: the device config an earlier run left
// on the broker; what it announced and the book no longer names is
// withdrawn.
std::unique_ptr<MqttSink> MakeMqttSink(const ReadOptions& options, const ReaderTopics& topics,
                                       MqttSink::BookSource book, std::string previousConfig);

// Whether this node and reader are free: 0, or 1 with a line that names
// the pair when another process on this host holds them (`lock`, held
// while it lives, for this broker and these topics). The status left
// retained on the broker only advises: when it says another reader runs
// ("online", "lost"), that is said and the start goes on. An unreachable
// broker is no reason to refuse either: the publisher tries it again later.
// With discovery, *previousConfig is the device config an earlier run left.
int CheckPairFree(const ReadOptions& options, const ReaderTopics& topics, RunLock* lock, std::string* previousConfig);

// --ha-remove: withdraws what this node and reader announced. The exit code.
int WithdrawReader(const ReadOptions& options);
