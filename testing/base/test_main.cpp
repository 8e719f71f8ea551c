// Shared main of every test executable: the application object the module's Qt
// components allow (CF_TEST_APP_CORE, _GUI or _WIDGETS), on the offscreen platform.
#include <gtest/gtest.h>

#if defined(CF_TEST_APP_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(CF_TEST_APP_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("ClipforgeTests"));
    TestApplication::setApplicationName(QStringLiteral("clipforge-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
