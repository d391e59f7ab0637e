#pragma once
// The control and menu identifiers of kestrova.exe's windows, and its
// resources; the Win32 test driver finds the components by them.

// The main window's window class; its caption is "Kestrova".
#define KESTROVA_FORM1_CLASS L"KestrovaTForm1"
#define KESTROVA_ABOUT_CLASS L"KestrovaTAboutBox"

// Main window components.
#define IDC_BUTTON1 101
#define IDC_BUTTON4 102
#define IDC_MEMO3 103
#define IDC_LABEL1 104
#define IDC_LABEL2 105
#define IDC_LABEL3 106
#define IDC_STATICTEXT1 107
#define IDC_PANEL1 108
#define IDC_STATUSBAR1 109
#define IDC_SPEEDBUTTON1 110
#define IDC_SPEEDBUTTON2 111
#define IDC_SPEEDBUTTON3 112
#define IDC_IMAGE1 113
#define IDC_TM 114
#define IDC_SPEEDBUTTON4 115

// Menu items.
#define IDM_COM11 201
#define IDM_COM21 202
#define IDM_N96001 203
#define IDM_N144001 204
#define IDM_N192001 205
#define IDM_N2 206
#define IDM_F11 207

// Timers.
#define IDT_TIMER1 1
#define IDT_TIMER2 2

// About box components; OKButton is IDOK.
#define IDC_ABOUT_PANEL1 301
#define IDC_PROGRAMICON 302
#define IDC_PRODUCTNAME 303
#define IDC_VERSION 304
#define IDC_COPYRIGHT 305
#define IDC_COMMENTS 306
#define IDC_ABOUT_LABEL1 307
#define IDC_ABOUT_LABEL2 308

// Resources.
#define IDI_KESTROVA 1
#define IDI_INDICATOR 2
#define IDI_CUT 3
#define IDI_SAVE 4
#define IDI_HELP 5
#define IDI_ABOUT 6
