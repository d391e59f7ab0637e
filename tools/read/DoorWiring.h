#pragma once

#include <memory>

#include "Door.h"
#include "DoorPolicy.h"
#include "EventGate.h"
#include "KeyBookFile.h"
#include "ReadOptions.h"

// kestrova-read's door, made from its options: the lock, the rules of the
// book, and the door that joins them, which the read loop admits every
// touch through.
class ReadDoor : public EventGate {
 public:
  // Said on stderr: the book's rights, if others can write it.
  ReadDoor(const ReadOptions& options, KeyBookFile* book, std::unique_ptr<DoorLock> lock);
  ~ReadDoor() override;

  // Takes the lock (locked); false when it cannot be had, said.
  bool start();
  void admit(KeyEvent& event) override;
  // Locks and lets the lock go; joined.
  void stop();

 private:
  std::unique_ptr<DoorLock> lock_;
  DoorPolicy policy_;
  Door door_;
};

// The door the options ask for, started: none without --door; exit 2 in
// *exit (said) when its lock cannot be had.
std::unique_ptr<ReadDoor> StartDoor(const ReadOptions& options, KeyBookFile* book, int* exit);
