// Inside the program's side of the boxes, and its tests.
#pragma once

// Whether the character type that the environment's locale variables select
// (LC_ALL, LC_CTYPE, LANG) is UTF-8; false when they name no locale this
// system has. The process's own locale is not touched.
bool EnvironmentCtypeIsUtf8();
