// The korvane program.
#include "kr_main.h"

int main(int argc, char* argv[])
{
    return kr_main(argc, argv, DesktopShellServices());
}
