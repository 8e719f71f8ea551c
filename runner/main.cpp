// clipforge: loads the application library from the data folder beside it and runs it.
#include "runner/app_loader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    std::string error;
    const AppEntry entry = loadApp(argc > 0 ? argv[0] : "clipforge", error);
    if (!entry) {
        std::fprintf(stderr, "clipforge: %s\n", error.c_str());
        return 1;
    }
    return entry(argc, argv);
}
