/*
 * Writes UTF-8 text to a stream as UTF-16 when that stream is a console; otherwise returns false
 * with nothing written.
 */
#include "ConsoleText.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "Utf16.h"

bool WriteToConsole(std::FILE* stream, std::string_view utf8) {
  const int fd = ::_fileno(stream);
  if (fd < 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  // Whatever went through the C library first comes out first.
  std::fflush(stream);
  const std::wstring text = Widen(utf8);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    // Goes out in bounded parts: 20000 units, each part written whole, make 8192, 8192 and 3616.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
    if (!::WriteConsoleW(handle, text.data() + done, part, &written, nullptr) || written == 0) break;
    done += written;
  }
  return true;
}
