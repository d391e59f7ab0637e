#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Door.h"
#include "DoorPolicy.h"
#include "DoorWatch.h"
#include "EventGate.h"
#include "KeyBookFile.h"
#include "ReadOptions.h"

// kestrova-read's door, made from its options: the lock, the rules of the
// book and the door that joins them, which the read loop admits every
// touch through; and its inputs, whose events the read loop takes.
class ReadDoor : public EventGate {
 public:
  // Judges by `currentBook`, the book in force (the file's, or the site's
  // key list). Said on stderr: the file's rights, if others can write it.
  ReadDoor(const ReadOptions& options, std::function<const KeyBook*()> currentBook, KeyBookFile* bookFile,
           std::string port, std::unique_ptr<DoorLock> lock, std::unique_ptr<DoorInput> exitButton,
           std::unique_ptr<DoorInput> contact);
  ~ReadDoor() override;

  // Takes the lock (locked) and the inputs; false when one cannot be had,
  // said.
  bool start();
  void admit(KeyEvent& event) override;
  // What the read loop waits on too, and takes after each wait.
  Waitable eventsReady() const { return watch_.waitable(); }
  std::vector<KeyEvent> takeEvents() { return watch_.take(); }
  // Told how the lock stands now, and of every change from then on, from
  // any thread, until the stop.
  void tellStatus(std::function<void(DoorStatus)> told);
  // Stops watching, locks and lets the lock go; joined.
  void stop();

 private:
  // The lock's or the inputs' (the door is in trouble while either is).
  void statusChanged(bool ofLock, DoorStatus status);
  DoorStatus status() const;

  std::mutex statusMutex_;
  DoorStatus lockStatus_ = DoorStatus::Ready;
  DoorStatus inputStatus_ = DoorStatus::Ready;
  std::function<void(DoorStatus)> told_;
  std::unique_ptr<DoorLock> lock_;
  std::unique_ptr<DoorInput> exitButton_;
  std::unique_ptr<DoorInput> contact_;
  DoorPolicy policy_;
  Door door_;
  DoorWatch watch_;
};

// The door the options ask for, started, its events named with `port`
// (the source's): none without --door; exit 2 in *exit (said) when its lock
// or an input cannot be had.
std::unique_ptr<ReadDoor> StartDoor(const ReadOptions& options, std::function<const KeyBook*()> currentBook,
                                    KeyBookFile* bookFile, const std::string& port, int* exit);
