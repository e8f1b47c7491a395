// Entry point: the platform runs the application object's InitInstance.
#include "platform/Platform.h"

int main() { return RunApplication(); }
