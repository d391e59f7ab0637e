// Works kestrova.exe's window as a user would, from another process under
// Wine: finds each component at its place, picks Port and Speed items,
// gets the error box for a missing port, turns the reader on and reads
// lines, opens and closes the About box, saves the list through the save
// dialog and compares the file's bytes. COM1 is the simulator (two keys
// given as the expected lines); COM2 is no port.
// Usage: kestrova_driver.exe SAVE_PATH LINE1 LINE2 [SHOTS_FOLDER]
//        kestrova_driver.exe --usage TEXT        (the box for a command line)
//        kestrova_driver.exe --missing-help PAGE (F1 with no help page)
//        kestrova_driver.exe --turn-on | --close (for the bench: the reader on;
//                                                 the window closed)
// With SHOTS_FOLDER, it writes NAME.ready there when a window is worth a
// screenshot and waits (10 s at most) for the file to go.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Form1Ids.h"

namespace {

int failures = 0;
std::wstring shots;

void Fail(const std::wstring& what) {
  std::fwprintf(stderr, L"FAIL: %ls\n", what.c_str());
  std::fflush(stderr);
  ++failures;
}

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 4 + 1, '\0');
  out.resize(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                                            out.data(), static_cast<int>(out.size()), nullptr, nullptr)));
  return out;
}

void Say(const std::wstring& what) {
  std::printf("-- %s\n", Utf8(what).c_str());
  std::fflush(stdout);
}

std::wstring Text(HWND window) {
  wchar_t buffer[8192] = {};
  ::SendMessageTimeoutW(window, WM_GETTEXT, 8192, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buffer;
}

// Waits up to `seconds` for `done`, pumping nothing of its own.
template <typename Done>
bool WaitFor(Done done, int seconds = 20) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    ::Sleep(50);
  }
  return done();
}

// A component's rectangle in the client coordinates of `top`.
RECT Within(HWND top, HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

struct Component {
  int id;
  bool onPanel;
  int x, y, width, height;
  const wchar_t* text;  // nullptr: not compared
};

void CheckPlaces(HWND top, HWND panel, const std::vector<Component>& components) {
  for (const Component& c : components) {
    const HWND control = ::GetDlgItem(c.onPanel ? panel : top, c.id);
    if (control == nullptr) {
      Fail(L"no component " + std::to_wstring(c.id));
      continue;
    }
    const RECT r = Within(top, control);
    const int width = r.right - r.left;
    // A label may be wider than designed (it sizes to its text).
    const bool label = c.text != nullptr && c.height == 16;
    if (r.left != c.x || r.top != c.y || r.bottom - r.top != c.height || (label ? width < c.width : width != c.width)) {
      Fail(L"component " + std::to_wstring(c.id) + L" at " + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) +
           L" " + std::to_wstring(width) + L"x" + std::to_wstring(r.bottom - r.top));
    }
    if (c.text != nullptr && Text(control) != c.text) Fail(L"component " + std::to_wstring(c.id) + L" says " + Text(control));
  }
}

void Shot(const wchar_t* name) {
  if (shots.empty()) return;
  const std::wstring ready = shots + L"\\" + name + L".ready";
  const HANDLE file = ::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ::CloseHandle(file);
  WaitFor([&] { return ::GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; }, 10);
}

// A window of class #32770 (a dialog or a message box) that `owner` owns.
HWND OwnedDialog(HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search{owner, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (std::wstring(name) == L"#32770" && ::GetWindow(window, GW_OWNER) == s->owner && ::IsWindowVisible(window)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Every text of a window's children, one after another.
std::wstring ChildTexts(HWND window) {
  std::wstring all;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        *reinterpret_cast<std::wstring*>(param) += Text(child) + L"|";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

void Click(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }
void Choose(HWND form, int item) { ::PostMessageW(form, WM_COMMAND, MAKEWPARAM(item, 0), 0); }

// Timer2 as its five minutes would end: the About box opens by itself.
HWND TimedAboutBox(HWND form) {
  ::PostMessageW(form, WM_TIMER, IDT_TIMER2, 0);
  HWND about = nullptr;
  if (!WaitFor([&] { return (about = ::FindWindowW(KESTROVA_ABOUT_CLASS, L"About Kestrova")) != nullptr && ::IsWindowVisible(about); })) {
    Fail(L"Timer2 showed no About box");
    return nullptr;
  }
  return about;
}

// Timer2's About box over another modal window `outer` (the error box, the
// save dialog), closed first or after it: the main window stays disabled
// while either is open, `outer` stays as it was when the box closes first,
// and the main window is enabled when both are gone. `closeOuter` ends the
// outer window; `outerGone` says that it has ended.
template <typename CloseOuter, typename OuterGone>
void NestedAboutBox(HWND form, HWND outer, bool aboutFirst, CloseOuter closeOuter, OuterGone outerGone,
                    const std::wstring& name) {
  const HWND about = TimedAboutBox(form);
  if (about == nullptr) return;
  if (::IsWindowEnabled(form)) Fail(L"the main window is enabled under the About box over the " + name);
  if (aboutFirst) {
    Click(::GetDlgItem(about, IDOK));
    if (!WaitFor([&] { return !::IsWindowVisible(about); })) Fail(L"the About box over the " + name + L" stays open");
    if (::IsWindowEnabled(form)) Fail(L"closing the About box enabled the main window under the " + name);
    if (!::IsWindow(outer) || !::IsWindowVisible(outer)) Fail(L"closing the About box closed the " + name);
    closeOuter();
    if (!WaitFor(outerGone)) Fail(L"the " + name + L" stays after the About box");
  } else {
    closeOuter();
    if (!WaitFor([&] { return !::IsWindowVisible(outer); })) Fail(L"the " + name + L" under the About box stays");
    // A modal window that ends enables its owner as it goes; the About
    // box, still open, disables it again at once.
    if (!WaitFor([&] { return !::IsWindowEnabled(form); }, 5)) Fail(L"the " + name + L" closed first enabled the main window under the About box");
    if (!::IsWindowVisible(about)) Fail(L"closing the " + name + L" closed the About box");
    Click(::GetDlgItem(about, IDOK));
    if (!WaitFor([&] { return !::IsWindowVisible(about); })) Fail(L"the About box stays open after the " + name);
    if (!WaitFor(outerGone)) Fail(L"the " + name + L" stays after the About box");
  }
  if (!WaitFor([&] { return ::IsWindowEnabled(form) != FALSE; }, 10)) Fail(L"the main window stays disabled after the About box and the " + name);
}

// kestrova.exe started with arguments it does not take (or /?): the box
// that says what it takes, with `expected` in it, closed.
int UsageBox(const std::wstring& expected) {
  HWND box = nullptr;
  if (!WaitFor([&] { return (box = ::FindWindowW(L"#32770", L"Kestrova")) != nullptr && ::IsWindowVisible(box); }, 60)) {
    Fail(L"no box for the command line");
    return 1;
  }
  const std::wstring said = ChildTexts(box);
  for (const std::wstring& part : {expected, std::wstring(L"--com1"), std::wstring(L"--com2")}) {
    if (said.find(part) == std::wstring::npos) Fail(L"the box for the command line lacks " + part + L": " + said);
  }
  if (::FindWindowW(KESTROVA_FORM1_CLASS, nullptr) != nullptr) Fail(L"a main window beside the box for the command line");
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  if (!WaitFor([&] { return !::IsWindow(box); })) Fail(L"the box for the command line stays");
  std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
  return failures == 0 ? 0 : 1;
}

// kestrova.exe with no help page beside it: F1 names the page it looked
// for, `page`.
int MissingHelp(const std::wstring& page) {
  HWND form = nullptr;
  if (!WaitFor([&] { return (form = ::FindWindowW(KESTROVA_FORM1_CLASS, L"Kestrova")) != nullptr && ::IsWindowVisible(form); }, 60)) {
    Fail(L"no window \"Kestrova\"");
    return 1;
  }
  Choose(form, IDM_F11);
  HWND box = nullptr;
  if (!WaitFor([&] { return (box = OwnedDialog(form)) != nullptr; }, 30)) {
    Fail(L"F1 without a help page showed no box");
  } else {
    const std::wstring expected = L"Cannot find the help file " + page + L".";
    if (ChildTexts(box).find(expected) == std::wstring::npos) Fail(L"F1 without a help page: " + ChildTexts(box));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (!WaitFor([&] { return !::IsWindow(box); })) Fail(L"the help's error box stays");
  }
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  if (!WaitFor([&] { return !::IsWindow(form); })) Fail(L"the window stays");
  std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
  return failures == 0 ? 0 : 1;
}

// For the bench: turns the reader on at COM1 and leaves the window so.
int TurnOn() {
  HWND form = nullptr;
  if (!WaitFor([&] { return (form = ::FindWindowW(KESTROVA_FORM1_CLASS, L"Kestrova")) != nullptr && ::IsWindowVisible(form); }, 60)) {
    Fail(L"no window \"Kestrova\"");
    return 1;
  }
  Choose(form, IDM_COM11);
  Click(::GetDlgItem(form, IDC_BUTTON1));
  const HWND image = ::GetDlgItem(form, IDC_IMAGE1);
  if (!WaitFor([&] { return ::IsWindowVisible(image) != FALSE || OwnedDialog(form) != nullptr; }, 20) ||
      OwnedDialog(form) != nullptr) {
    Fail(L"the reader did not turn on");
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--turn-on") return TurnOn();
  if (argc == 2 && std::wstring(argv[1]) == L"--close") {
    // For the bench: closes the window "Kestrova", whichever program's.
    if (const HWND window = ::FindWindowW(nullptr, L"Kestrova")) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (argc == 3 && std::wstring(argv[1]) == L"--usage") return UsageBox(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"--missing-help") return MissingHelp(argv[2]);
  if (argc < 4) {
    std::fprintf(stderr, "usage: kestrova_driver SAVE_PATH LINE1 LINE2 [SHOTS_FOLDER] | --usage TEXT | --missing-help PAGE\n");
    return 2;
  }
  const std::wstring savePath = argv[1];
  const std::wstring line1 = argv[2], line2 = argv[3];
  if (argc > 4) shots = argv[4];

  HWND form = nullptr;
  if (!WaitFor([&] { return (form = ::FindWindowW(KESTROVA_FORM1_CLASS, L"Kestrova")) != nullptr && ::IsWindowVisible(form); }, 60)) {
    Fail(L"no window \"Kestrova\"");
    return 1;
  }
  const HWND panel = ::GetDlgItem(form, IDC_PANEL1);
  const HWND memo = ::GetDlgItem(form, IDC_MEMO3);
  const HWND status = ::GetDlgItem(form, IDC_STATUSBAR1);
  const HWND image = ::GetDlgItem(form, IDC_IMAGE1);

  Say(L"each component at its place");
  RECT client;
  ::GetClientRect(form, &client);
  if (client.right != 436 || client.bottom != 333) Fail(L"client area " + std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom));
  CheckPlaces(form, panel,
              {{IDC_PANEL1, false, 0, 0, 436, 33, nullptr},
               {IDC_SPEEDBUTTON2, true, 8, 8, 23, 22, nullptr},
               {IDC_SPEEDBUTTON3, true, 32, 8, 23, 22, nullptr},
               {IDC_SPEEDBUTTON1, true, 72, 8, 23, 22, nullptr},
               {IDC_SPEEDBUTTON4, true, 96, 8, 23, 22, nullptr},
               {IDC_IMAGE1, false, 32, 56, 17, 17, nullptr},
               {IDC_TM, false, 96, 64, 16, 16, L"№"},
               {IDC_LABEL1, false, 136, 64, 54, 16, L"Тип DS"},
               {IDC_LABEL2, false, 216, 64, 97, 16, L"Serial number"},
               {IDC_LABEL3, false, 352, 64, 32, 16, L"CRC"},
               {IDC_BUTTON1, false, 8, 88, 75, 33, L"Включить"},
               {IDC_BUTTON4, false, 8, 128, 75, 33, L"Выключить"},
               {IDC_MEMO3, false, 88, 80, 329, 217, L""},
               {IDC_STATUSBAR1, false, 0, 314, 436, 19, nullptr},
               {IDC_STATICTEXT1, false, 240, 400, 4, 4, nullptr}});
  if (::IsWindowVisible(image)) Fail(L"the indicator shows at start");
  if (LOWORD(::SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0)) != 0) Fail(L"the status bar says " + Text(status));

  Say(L"the menu");
  const HMENU bar = ::GetMenu(form);
  if (::GetMenuItemCount(bar) < 0) {
    // Wine keeps a menu in the process that made it: the items are worked
    // below through WM_COMMAND, as the menu sends them.
    Say(L"(the menu cannot be read from another process here)");
  }
  std::wstring menu;
  for (int top = 0; top < ::GetMenuItemCount(bar); ++top) {
    wchar_t name[64] = {};
    ::GetMenuStringW(bar, static_cast<UINT>(top), name, 64, MF_BYPOSITION);
    menu += std::wstring(name) + L":";
    const HMENU sub = ::GetSubMenu(bar, top);
    for (int item = 0; item < ::GetMenuItemCount(sub); ++item) {
      ::GetMenuStringW(sub, static_cast<UINT>(item), name, 64, MF_BYPOSITION);
      menu += std::wstring(L" ") + name + L"=" + std::to_wstring(::GetMenuItemID(sub, item));
    }
    menu += L";";
  }
  const std::wstring expectedMenu = L"Port: COM1=201 COM2=202;Speed: 9600=203 14400=204 19200=205;"
                                    L"Справка: О программе=206 Вызов справки \tF1=207;";
  if (::GetMenuItemCount(bar) >= 0 && menu != expectedMenu) Fail(L"menu " + menu);

  Say(L"Speed and Port items");
  const struct {
    int item;
    const wchar_t* status;
  } picks[] = {{IDM_N192001, L" COM1, speed: 19200"}, {IDM_N144001, L" COM1, speed: 14400"},
               {IDM_COM21, L" COM2, speed: 14400"},   {IDM_N96001, L" COM2, speed: 9600"}};
  for (const auto& pick : picks) {
    Choose(form, pick.item);
    if (!WaitFor([&] { return Text(status) == pick.status; }, 10)) Fail(L"after item " + std::to_wstring(pick.item) + L": " + Text(status));
  }

  Say(L"the error box for a missing port");
  ::SetWindowTextW(memo, L"kept\r\n");
  Click(::GetDlgItem(form, IDC_BUTTON1));
  HWND box = nullptr;
  if (!WaitFor([&] { return (box = OwnedDialog(form)) != nullptr; }, 30)) {
    Fail(L"no error box");
  } else {
    if (Text(box) != L"Kestrova") Fail(L"error box titled " + Text(box));
    if (ChildTexts(box).find(L"Hевозможно откpыть поpт COM2.") == std::wstring::npos) Fail(L"error box says " + ChildTexts(box));
    Shot(L"error");
    Say(L"Timer2's About box over the error box, closed first");
    NestedAboutBox(
        form, box, true, [&] { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }, [&] { return !::IsWindow(box); },
        L"error box");
  }
  Say(L"Timer2's About box over the error box, closed after it");
  Click(::GetDlgItem(form, IDC_BUTTON1));
  if (!WaitFor([&] { return (box = OwnedDialog(form)) != nullptr; }, 30)) {
    Fail(L"no second error box");
  } else {
    NestedAboutBox(
        form, box, false, [&] { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }, [&] { return !::IsWindow(box); },
        L"error box");
  }
  if (Text(memo) != L"kept\r\n") Fail(L"a failed turn-on changed the list: " + Text(memo));
  if (Text(status) != L" COM2, speed: 9600") Fail(L"a failed turn-on changed the status: " + Text(status));

  Say(L"turn the reader on and read lines");
  Choose(form, IDM_COM11);
  Click(::GetDlgItem(form, IDC_BUTTON1));
  const std::wstring both = line1 + L"\r\n" + line2 + L"\r\n";
  if (!WaitFor([&] { return Text(memo).rfind(both, 0) == 0; }, 30)) Fail(L"the list holds: " + Text(memo));
  if (Text(status) != L" COM1, speed: 9600") Fail(L"status after turning on: " + Text(status));
  if (!WaitFor([&] { return ::IsWindowVisible(image) != FALSE; }, 5)) Fail(L"the indicator never shows");
  Shot(L"main");

  Say(L"the About box, open and closed");
  Click(::GetDlgItem(panel, IDC_SPEEDBUTTON4));
  HWND about = nullptr;
  if (!WaitFor([&] { return (about = ::FindWindowW(KESTROVA_ABOUT_CLASS, L"About Kestrova")) != nullptr && ::IsWindowVisible(about); })) {
    Fail(L"no About box");
  } else {
    RECT inside;
    ::GetClientRect(about, &inside);
    if (inside.right != 298 || inside.bottom != 228) Fail(L"About client " + std::to_wstring(inside.right) + L"x" + std::to_wstring(inside.bottom));
    const HWND aboutPanel = ::GetDlgItem(about, IDC_ABOUT_PANEL1);
    CheckPlaces(about, aboutPanel,
                {{IDC_ABOUT_PANEL1, false, 24, 8, 249, 177, nullptr},
                 {IDC_PROGRAMICON, true, 24 + 26, 8 + 18, 32, 32, nullptr},
                 {IDC_PRODUCTNAME, true, 24 + 82, 8 + 10, 89, 24, L"Kestrova"},
                 {IDC_VERSION, true, 24 + 82, 8 + 34, 111, 16, L"Version 1.0 - demo"},
                 {IDC_COMMENTS, true, 24 + 24, 8 + 54, 194, 32, L"Cчитыватель  ключей  iButton  (Touch  Memory) "},
                 {IDC_COPYRIGHT, true, 24 + 2, 8 + 94, 239, 16, nullptr},
                 {IDC_ABOUT_LABEL1, true, 24 + 27, 8 + 118, 97, 16, L"kestrova@example.org"},
                 {IDC_ABOUT_LABEL2, true, 24 + 28, 8 + 140, 144, 16, L"https://www.example.org/kestrova/"},
                 {IDOK, false, 111, 196, 75, 25, L"OK"}});
    // Polling goes on while it is open.
    const std::size_t before = Text(memo).size();
    if (!WaitFor([&] { return Text(memo).size() > before; }, 20)) Fail(L"no line while the About box is open");
    Shot(L"about");
    Click(::GetDlgItem(about, IDOK));
    if (!WaitFor([&] { return !::IsWindowVisible(about); })) Fail(L"the About box stays open");
  }

  Click(::GetDlgItem(form, IDC_BUTTON4));
  WaitFor([&] { return ::IsWindowEnabled(form) && !::IsWindowVisible(image); }, 10);

  // A pseudo-terminal may refuse a second request for the parity it holds;
  // the simulator keeps taking them.
  Say(L"turn the reader on again on the same terminal");
  {
    const std::size_t before = Text(memo).size();
    Click(::GetDlgItem(form, IDC_BUTTON1));
    if (!WaitFor([&] { return Text(memo).size() > before || OwnedDialog(form) != nullptr; }, 30)) Fail(L"no line after turning on again");
    if (const HWND refused = OwnedDialog(form)) {
      Fail(L"turning on again: " + ChildTexts(refused));
      ::PostMessageW(refused, WM_COMMAND, IDOK, 0);
      WaitFor([&] { return !::IsWindow(refused); });
    }
    Click(::GetDlgItem(form, IDC_BUTTON4));
    WaitFor([&] { return ::IsWindowEnabled(form) && !::IsWindowVisible(image); }, 10);
  }
  const std::wstring listed = Text(memo);

  Say(L"Timer2's About box over the save dialog, closed after it");
  HWND dialog = nullptr;
  Click(::GetDlgItem(panel, IDC_SPEEDBUTTON3));
  if (!WaitFor([&] { return (dialog = OwnedDialog(form)) != nullptr; }, 30)) {
    Fail(L"no save dialog");
  } else {
    NestedAboutBox(
        form, dialog, false, [&] { ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0); },
        [&] { return !::IsWindow(dialog); }, L"save dialog");
  }
  if (::GetFileAttributesW(savePath.c_str()) != INVALID_FILE_ATTRIBUTES) Fail(L"a cancelled save wrote the file");

  Say(L"save the list through the save dialog, Timer2's About box over it closed first");
  Click(::GetDlgItem(panel, IDC_SPEEDBUTTON3));
  if (!WaitFor([&] { return (dialog = OwnedDialog(form)) != nullptr; }, 30)) {
    Fail(L"no save dialog");
  } else {
    // The file name: the edit of the name box (cmb13) or the old edt1.
    HWND name = ::GetDlgItem(dialog, 0x47c);
    if (name == nullptr) name = ::GetDlgItem(dialog, 0x480);
    if (Text(name) != L"ds1.txt") Fail(L"the dialog offers " + Text(name));
    const HWND filter = ::GetDlgItem(dialog, 0x470);
    if (filter != nullptr && Text(filter) != L"All files") Fail(L"the dialog's filter " + Text(filter));
    const std::wstring statusBefore = Text(status);
    NestedAboutBox(
        form, dialog, true,
        [&] {
          if (Text(status) != statusBefore) Fail(L"the status changed under the save dialog: " + Text(status));
          ::SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(savePath.c_str()), SMTO_ABORTIFHUNG, 5000, nullptr);
          Click(::GetDlgItem(dialog, IDOK));
        },
        [&] { return !::IsWindow(dialog); }, L"save dialog");
  }
  std::string bytes;
  WaitFor([&] {
    const HANDLE file = ::CreateFileW(savePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD n = 0;
    ::ReadFile(file, buffer, sizeof buffer, &n, nullptr);
    ::CloseHandle(file);
    bytes.assign(buffer, n);
    return !bytes.empty();
  });
  if (bytes != Utf8(listed)) Fail(L"the file holds " + std::to_wstring(bytes.size()) + L" bytes, the list " + std::to_wstring(listed.size()));
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) Fail(L"the file does not end with CR LF");

  Say(L"close the window");
  ::PostMessageW(form, WM_CLOSE, 0, 0);
  if (!WaitFor([&] { return !::IsWindow(form); })) Fail(L"the window stays");
  std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
  return failures == 0 ? 0 : 1;
}
