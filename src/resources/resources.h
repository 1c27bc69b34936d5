// The media built into the launcher: the click of its buttons and its two mouse pointers. They are
// made by make_media at build time and compiled in with the Qt resource system.
//
// They register themselves at start-up in every program that links this library's resources.cpp,
// which ReadResource below brings in: the launcher window always has it through its sound.
#pragma once

#include <QByteArray>

inline constexpr const char* kClickSoundResource = ":/Sound_Click";
inline constexpr const char* kArrowCursorResource = ":/Cursor_Arrow";
inline constexpr const char* kHandCursorResource = ":/Cursor_Hand";

// The bytes of a resource, or empty when there is none of that name.
QByteArray ReadResource(const char* name);
