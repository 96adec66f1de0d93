// TavolskBlocks.cpp -- tavolsk-blocks: an image's blocks in one window,
// unpacked and put back; run until the window is closed.

#include "BlocksWindow.h"
#include "Dialogs.h"

#include <QApplication>
#include <QSettings>

#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The user's settings in the normal place for them
    // (~/.config/Tavolsk/tavolsk-blocks.conf; the registry on Windows).
    QApplication::setOrganizationName("Tavolsk");
    QApplication::setApplicationName("tavolsk-blocks");
    UseRussianLocale();
    InstallRussianTranslation(application);
    QSettings settings;

    // The arguments Qt left (it takes its own out of argv), as bytes: a
    // name that is not UTF-8 still names its file.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);

    BlocksWindow window(settings);
    window.show();
    window.Start(arguments);
    return application.exec();
}
