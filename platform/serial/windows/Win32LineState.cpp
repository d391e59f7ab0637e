#include "Win32LineState.h"

#include "Win32SerialLine.h"

DCB ReaderDcb(const DCB& current, int baudRate) {
  DCB dcb = current;
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(baudRate);
  dcb.ByteSize = 8;
  dcb.Parity = MARKPARITY;
  dcb.StopBits = ONESTOPBIT;
  // The rest from a known state, whatever the last program left.
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  // A framing or parity error must not stop every read until it is cleared.
  dcb.fAbortOnError = FALSE;
  return dcb;
}

bool WriteCommState(void* port, const DCB& dcb) {
  DCB copy = dcb;
  return ::SetCommState(static_cast<HANDLE>(port), &copy) != 0;
}
