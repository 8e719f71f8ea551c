/*
 * Opens the channel dialog over a host widget, finds its parts by object name, then types and
 * clicks as a user would and awaits the task for a channel or nothing. The task is awaited after
 * the OK or Cancel press that ends the dialog. Theme, interface language and the time picker are
 * application-wide, so the fixture sets or restores them around each test. The last test builds
 * the dialog class directly, to check its texts and save pictures.
 */
#include "app/ui/project/channel_dialog.h"
#include "app/ui/project/project_settings.h"
#include "testing/ui/dialog_driver.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/ui/common/app_style.h"
#include "app/ui/common/pickers.h"
#include "testing/shots.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <deque>
#include <memory>

using namespace core;
using namespace models;

using dialog_testing::child;
using dialog_testing::modal;
using dialog_testing::press;

namespace {

class ChannelDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ui::applyTheme(buildTheme(Brightness::light)); }
    void TearDown() override
    {
        // The picker set by answerTimes captures this fixture, so it has to be replaced before the
        // fixture is destroyed.
        ui::pickers() = ui::Pickers::standard();
        l10n::setUiRu(false);
        qApp->setStyleSheet({});
    }

    // The time picker answers from `answers` in turn and records where it started (the
    // kit calls a copy of the function, so the answers are shared).
    void answerTimes(std::deque<std::optional<QTime>> answers)
    {
        auto left = std::make_shared<std::deque<std::optional<QTime>>>(std::move(answers));
        ui::pickers().time = [this, left](QWidget*, QTime initial) -> QCoro::Task<std::optional<QTime>> {
            starts << initial;
            // One answer is needed for each click that opens the picker: front() on an empty deque
            // is undefined behaviour.
            const std::optional<QTime> answer = left->front();
            left->pop_front();
            co_return answer;
        };
    }

    QWidget host;
    QList<QTime> starts;
};

TEST_F(ChannelDialogTest, NewChannelFromANameAloneAndBlankNamesStayOpen)
{
    auto asking = ui::showChannelDialog(&host);
    QDialog* d = modal("channelDialog");
    ASSERT_TRUE(d);
    EXPECT_EQ(child<QLabel>(d, "dialogTitle")->text(), "Add channel");
    EXPECT_EQ(child<QComboBox>(d, "channelPlatform")->count(), 9);
    child<QLineEdit>(d, "channelName")->setText("   ");
    press(d, "okButton");
    EXPECT_TRUE(d->isVisible()); // a blank name cannot be saved
    // Blanks around the name and the link are cut off, so "  My channel " is stored as "My
    // channel".
    child<QLineEdit>(d, "channelName")->setText("  My channel ");
    child<QLineEdit>(d, "channelLink")->setText(" https://example.org/c ");
    press(d, "okButton");
    const std::optional<Channel> made = testing_support::await(std::move(asking));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->platform, "youtube");
    EXPECT_EQ(made->name, "My channel");
    EXPECT_EQ(made->url, "https://example.org/c");
    EXPECT_EQ(made->videoTime, "18:00");
    EXPECT_EQ(made->shortTime, "19:00");
    EXPECT_EQ(made->id.size(), 10);

    auto cancelled = ui::showChannelDialog(&host);
    d = modal("channelDialog");
    ASSERT_TRUE(d);
    child<QLineEdit>(d, "channelName")->setText("Typed");
    press(d, "cancelButton");
    EXPECT_EQ(testing_support::await(std::move(cancelled)), std::nullopt);
}

TEST_F(ChannelDialogTest, EditingKeepsTheIdAndAnUnreadableTimeUntilOneIsPicked)
{
    // "25:99" is no valid QTime and can live on only as text, while "07:30" can be read.
    const Channel stored{"abc", "telegram", "News", "https://t.me/news", "25:99", "07:30"};
    // Used in click order: the first video click is dismissed, the second gives 09:05, and the
    // shorts click gives 20:15.
    answerTimes({std::nullopt, QTime(9, 5), QTime(20, 15)});
    auto asking = ui::showChannelDialog(&host, stored);
    QDialog* d = modal("channelDialog");
    ASSERT_TRUE(d);
    EXPECT_EQ(child<QLabel>(d, "dialogTitle")->text(), "Channel");
    auto* video = child<QPushButton>(d, "channelVideoTime");
    EXPECT_EQ(video->text(), "Video: 25:99");
    video->click(); // dismissed: the stored text stays
    EXPECT_EQ(video->text(), "Video: 25:99");
    video->click();
    EXPECT_EQ(video->text(), "Video: 09:05");
    child<QPushButton>(d, "channelShortTime")->click();
    // The video picker starts at 18:00 both times, as "25:99" cannot be read and the dismissal
    // changed nothing. The shorts picker starts at its own stored 07:30.
    EXPECT_EQ(starts, QList<QTime>({QTime(18, 0), QTime(18, 0), QTime(7, 30)}));
    auto* platform = child<QComboBox>(d, "channelPlatform");
    EXPECT_EQ(platform->currentData().toString(), "telegram");
    platform->setCurrentIndex(platform->findData(QStringLiteral("max")));
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    Q_EMIT platform->activated(platform->currentIndex());
    child<QLineEdit>(d, "channelName")->setText("Renamed");
    press(d, "okButton");
    const std::optional<Channel> edited = testing_support::await(std::move(asking));
    ASSERT_TRUE(edited);
    // The id and the link were not touched and must come back as stored; the other four fields
    // carry the edits.
    EXPECT_EQ(*edited, (Channel{"abc", "max", "Renamed", "https://t.me/news", "09:05", "20:15"}));
}

TEST_F(ChannelDialogTest, LooksInBothLanguages)
{
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        ui::applyTheme(buildTheme(ru ? Brightness::dark : Brightness::light));
        ui::ChannelDialog dialog(Channel{"abc", "vkvideo", "Studio", "https://vk.com/studio", "18:00", "19:30"});
        EXPECT_EQ(dialog.findChild<QPushButton*>("channelShortTime")->text(),
                  ru ? QString::fromUtf8("Шортсы: 19:30") : QStringLiteral("Shorts: 19:30"));
        dialog.adjustSize();
        testing_support::saveShot(&dialog, ru ? "channel-dialog-ru-dark" : "channel-dialog-en-light");
    }
}

} // namespace
