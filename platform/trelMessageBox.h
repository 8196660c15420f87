#pragma once
// Message boxes. The server has no desktop to show them on: by default the
// caption and text go to standard error and the call returns IDOK at once,
// so that no thread waits for a user who is not there. Tests and hosts with
// a window install a handler of their own.
#include "platform/trelString.h"

#include <cstdint>
#include <functional>

inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
inline constexpr uint32_t MB_YESNO = 0x00000004;
// The buttons part of the flags.
inline constexpr uint32_t MB_TYPEMASK = 0x0000000F;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

using trelMessageBoxHandler = std::function<int(trelStringView text, trelStringView caption, uint32_t flags)>;

// Shows the message; returns the button chosen.
int trel_MessageBox(trelStringView text, trelStringView caption, uint32_t flags);
// Installs a handler (empty restores the default); returns the previous one.
trelMessageBoxHandler trel_SetMessageBoxHandler(trelMessageBoxHandler handler);
