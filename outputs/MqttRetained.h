#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "MqttClient.h"

// What stands retained on a broker, read and cleared over a connected
// client, each wait bounded: how --ha-remove finds the presence topics this
// reader left, and how a reader learns at start whether another process
// already runs under its node and reader.

// The retained messages under `filter` as a new subscriber gets them. A
// broker sends them as it takes the subscription, before what it takes
// after it: so a message of our own on `probe` (a topic of this reader,
// subscribed to with the filter), once it comes back, says all came.
// Where the probe cannot go (an ACL), read until none came for a while;
// for at most `most` either way. False with *error set when the
// connection fails, or at once when `stop` is ready (a stop asked).
bool ReadRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                  std::chrono::milliseconds most, std::vector<MqttClient::Message>* found, std::string* error,
                  Waitable stop = Waitable());

// Clears every retained message under `filter` (an empty retained message
// on each topic), in rounds until a round finds none, since a client keeps
// only so many received messages at once: as many rounds as find more,
// within `most`. *cleared counts the topics. False with *error set when
// the connection fails, the broker does not take a clearing, or topics
// still stood at the end of `most`; at once when `stop` is ready.
bool ClearRetained(MqttClient& client, const std::string& filter, const std::string& probe,
                   std::chrono::milliseconds most, std::size_t* cleared, std::string* error,
                   Waitable stop = Waitable());
