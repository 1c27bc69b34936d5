// MorixPatcher: the launcher. Its command line serves only the self-update hand-over.
#include "startup/startup.h"
#include "ui/launcher.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    StartUp(words);
    switch (ChooseMode(words)) {
        case StartMode::Update1:
            return RunUpdate1();
        case StartMode::Update2:
            RunUpdate2();
            break;
        case StartMode::Normal:
            break;
    }
    return RunLauncher(argc, argv);
}
