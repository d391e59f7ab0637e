// The DCB the Win32 line gives its port, whatever the last program left in
// it: every field the reader depends on set, the rest kept.
#include <gtest/gtest.h>

#include <cstring>

#include "Win32LineState.h"

namespace {

TEST(Win32LineState, TheReadersLineWhateverThePortHad) {
  DCB allSet;
  std::memset(&allSet, 0xFF, sizeof allSet);  // every flag on, 7-bit, DTR and RTS "enabled"...
  allSet.ByteSize = 7;
  allSet.Parity = EVENPARITY;
  allSet.StopBits = TWOSTOPBITS;
  allSet.fDtrControl = DTR_CONTROL_ENABLE;
  allSet.fRtsControl = RTS_CONTROL_HANDSHAKE;
  DCB allClear{};
  for (const DCB& left : {allSet, allClear}) {
    for (const int speed : {9600, 14400, 19200}) {
      const DCB dcb = ReaderDcb(left, speed);
      EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
      EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(speed));
      EXPECT_EQ(dcb.ByteSize, 8);
      EXPECT_EQ(dcb.Parity, MARKPARITY);
      EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
      EXPECT_EQ(dcb.fBinary, 1u);
      EXPECT_EQ(dcb.fParity, 0u);
      EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
      EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
      EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
      EXPECT_EQ(dcb.fDsrSensitivity, 0u);
      EXPECT_EQ(dcb.fTXContinueOnXoff, 1u);
      EXPECT_EQ(dcb.fOutX, 0u);
      EXPECT_EQ(dcb.fInX, 0u);
      EXPECT_EQ(dcb.fErrorChar, 0u);
      EXPECT_EQ(dcb.fNull, 0u);
      EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
      EXPECT_EQ(dcb.fAbortOnError, 0u);
      // What the reader does not use stays as the port had it.
      EXPECT_EQ(dcb.XonChar, left.XonChar);
      EXPECT_EQ(dcb.XonLim, left.XonLim);
    }
  }
}

}  // namespace
