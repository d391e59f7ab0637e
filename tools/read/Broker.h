#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KeyBook.h"
#include "MqttSink.h"
#include "ReadOptions.h"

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

// Whether this node and reader are free on the broker: 0, or 2 with a line
// that names the pair when the status another process left retained there
// says it runs ("online", "lost") and a reader answers under it. A reader
// that ended, or crashed (no answer, and its will says "offline" once the
// broker notices), leaves the pair free; an unreachable broker is no
// reason to refuse, the publisher tries it again later.
// With discovery, *previousConfig is the device config an earlier run left.
int CheckPairFree(const ReadOptions& options, const ReaderTopics& topics, std::string* previousConfig);

// --ha-remove: withdraws what this node and reader announced. The exit code.
int WithdrawReader(const ReadOptions& options);
