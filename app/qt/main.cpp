// cryvan-desktop: the wizard in windows. Exit statuses are those of the terminal program.
#include <QApplication>
#include <csignal>
#include <exception>
#include <iostream>

#include "app/config/Folders.h"
#include "app/config/LogFile.h"
#include "app/core/OperationRunner.h"
#include "app/core/StandardDescriptors.h"
#include "app/qt/PreferencesWindow.h"
#include "app/qt/QtDialogs.h"
#include "app/qt/WizardWindow.h"
#include "app/session/Session.h"
#include "app/session/Usage.h"
#include "os/Logger.h"
#include "os/trash/DesktopTrash.h"
#include "resources/StandAloneImage.h"

int main(int argc, char** argv) {
    App::OpenClosedStandardDescriptors();
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    // Docks find the desktop entry, and with it the icon and the name, through Wayland's app id
    // (the desktop file name) and X11's WM_CLASS (made of the application name).
    QGuiApplication::setDesktopFileName(QStringLiteral(CRYVAN_APP_ID));
    QCoreApplication::setApplicationName(QStringLiteral(CRYVAN_APP_ID));

    OS::InstallTrash(OS::MakeDesktopTrash());
    const Resources::Image image = Resources::StandAloneImage();
    App::OperationRunner::SetStandAloneImage(App::OperationRunner::Platform::Linux,
                                             {image.bytes, image.size});
    const Resources::Image windows = Resources::WindowsStandAloneImage();
    App::OperationRunner::SetStandAloneImage(App::OperationRunner::Platform::Windows,
                                             {windows.bytes, windows.size});

    Desk::QtDialogs dialogs;
    App::ExitStatus status = App::ExitStatus::Unexpected;
    try {
        OS::Logger::Setup(false, false, false);
        App::StartLogFile();
        Desk::WizardWindow* window = nullptr;
        App::Session session(
            App::SessionParts{
                "cryvan", dialogs, dialogs,
                [&window](App::CryvanPrefs& prefs) { return Desk::ShowPreferences(prefs, window); },
                [] { return App::UsageText(App::UsageFor::Window); }, std::cout, std::cerr,
                [&window] {
                    if (window)
                        window->Wake();
                }},
            App::Folders::FromEnvironment());
        dialogs.SetPreferences([&session] { return session.ShowPreferences(); });
        if (const auto ended = session.Start(App::Arguments(argc - 1, argv + 1))) {
            status = *ended;
        } else {
            Desk::WizardWindow shown(session.TheWizard());
            window = &shown;
            dialogs.SetParent(&shown);
            shown.exec();
            window = nullptr;
            dialogs.SetParent(nullptr);
            status = session.End(App::Session::Ending::Finished);
        }
        dialogs.SetPreferences(nullptr);
    } catch (const std::exception& e) {
        std::cerr << "cryvan: " << e.what() << "\n";
        OS::Logger::Log(OS::LOG_FATAL, e.what());
    }
    OS::Logger::Teardown();
    return App::Code(status);
}
