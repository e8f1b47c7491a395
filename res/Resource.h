// Resource ids of the program: the main window's dialog template and icon group.
#pragma once

constexpr int kIdMainDialog = 102;  // dialog template of the main window
constexpr int kIdAppIcon = 128;     // icon group of the program
