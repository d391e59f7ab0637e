#pragma once

// kestrova-read's option groups, each declared for --help and then read
// into ReadOptions: -1 to go on, otherwise the exit code of a bad value.
#include "CommandLine.h"
#include "ReadOptions.h"

// The MQTT broker and Home Assistant's discovery (DeliveryOptions.cpp).
void DeclareMqttOptions(CommandLine& cli);
int ReadMqttOptions(const CommandLine& cli, ReadOptions& options);

// The journal and the keys seen (DeliveryOptions.cpp).
void DeclareJournalOptions(CommandLine& cli);
int ReadJournalOptions(const CommandLine& cli, ReadOptions& options);

// --door-check and --at: the book's verdict for one key (DoorCheck.cpp).
void DeclareDoorCheckOptions(CommandLine& cli);
int ReadDoorCheckOptions(const CommandLine& cli, ReadOptions& options);

// The door: its lock, release, inputs and lockout (DoorOptions.cpp).
void DeclareDoorOptions(CommandLine& cli);
int ReadDoorOptions(const CommandLine& cli, ReadOptions& options);
