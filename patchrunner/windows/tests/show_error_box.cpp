// Shows the error box with the text of its one argument, as a failed run would.
#include <windows.h>

#include "error_box.h"
#include "wide_text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    patchrunner::windows::ShowErrorBox(patchrunner::windows::Narrow(argv[1]));
    return 1;
}
