#include "PortList.h"

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

#include "Utf16.h"

namespace {

// The ports' friendly names as Device Manager shows them ("USB Serial Port
// (COM3)"), by their COM name.
std::map<std::wstring, std::wstring> FriendlyNames() {
  std::map<std::wstring, std::wstring> names;
  const HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    wchar_t port[64] = {};
    if (const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        key != INVALID_HANDLE_VALUE) {
      DWORD size = sizeof port - sizeof(wchar_t);
      ::RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(port), &size);
      ::RegCloseKey(key);
    }
    wchar_t friendly[256] = {};
    if (port[0] != L'\0' && ::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                                reinterpret_cast<BYTE*>(friendly),
                                                                sizeof friendly - sizeof(wchar_t), nullptr)) {
      names[port] = friendly;
    }
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return names;
}

enum class PortAnswer { Answers, InUse, Silent };

struct PortQuestion {
  std::wstring path;
  PortAnswer answer = PortAnswer::Silent;
};

// Opened with no sharing (overlapped, so that nothing waits on the line),
// asked for its line settings and closed: nothing is written, nothing set.
// A port another program holds is there, in use.
DWORD WINAPI AskPort(void* param) {
  auto* question = static_cast<PortQuestion*>(param);
  const HANDLE port = ::CreateFileW(question->path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    question->answer =
        error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? PortAnswer::InUse : PortAnswer::Silent;
    return 0;
  }
  DCB line{};
  line.DCBlength = sizeof line;
  question->answer = ::GetCommState(port, &line) ? PortAnswer::Answers : PortAnswer::Silent;
  ::CloseHandle(port);
  return 0;
}

// A port's open may wait (a Bluetooth port connects first): each is given
// kAskMs, then its open is cancelled. One whose open will not even end
// then counts as silent and is left to the program's end (the listing
// ends the program).
constexpr DWORD kAskMs = 3000;

PortAnswer Ask(const std::wstring& com) {
  auto* question = new PortQuestion{L"\\\\.\\" + com};
  const HANDLE thread = ::CreateThread(nullptr, 0, &AskPort, question, 0, nullptr);
  if (thread == nullptr) {
    delete question;
    return PortAnswer::Silent;
  }
  DWORD waited = ::WaitForSingleObject(thread, kAskMs);
  if (waited == WAIT_TIMEOUT) {
    ::CancelSynchronousIo(thread);
    waited = ::WaitForSingleObject(thread, 1000);
  }
  ::CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) return PortAnswer::Silent;  // the question is the thread's still
  const PortAnswer answer = question->answer;
  delete question;
  return answer;
}

// COM10 after COM9: by the number, then by the name.
bool Before(const SerialPortEntry& a, const SerialPortEntry& b) {
  const auto number = [](const std::string& name) {
    return name.rfind("COM", 0) == 0 ? std::atol(name.c_str() + 3) : 0L;
  };
  return number(a.device) != number(b.device) ? number(a.device) < number(b.device) : a.device < b.device;
}

}  // namespace

// Every port Windows has a driver for is in SERIALCOMM, under its device's
// name (\Device\Serial0, \Device\VCP0); those that answer are listed.
std::vector<SerialPortEntry> ListSerialPorts(const std::string&) {
  std::vector<SerialPortEntry> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  const std::map<std::wstring, std::wstring> friendly = FriendlyNames();
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t data[256] = {};
    DWORD nameSize = 256;
    DWORD dataSize = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // A port whose device is gone has no DOS name any more; one that is
    // named but does not answer (Wine names every port of its prefix,
    // linked or not) is no port to read either.
    wchar_t target[512];
    if (::QueryDosDeviceW(data, target, 512) == 0) continue;
    const PortAnswer answer = Ask(data);
    if (answer == PortAnswer::Silent) continue;
    const auto named = friendly.find(data);
    std::string about = Narrow(named != friendly.end() ? named->second : std::wstring(name));
    if (answer == PortAnswer::InUse) about += ", in use by another program";
    ports.push_back({Narrow(data), about});
  }
  ::RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), Before);
  return ports;
}
