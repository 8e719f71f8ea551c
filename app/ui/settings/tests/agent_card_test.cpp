/*
 * Drives real AgentCard widgets against the shared AppSettings and a fake LM Studio server. The
 * tests type into the card's fields, then compare the stored setting with the text on screen,
 * which differ on purpose while blanks are being typed. Server answers arrive through the event
 * loop, so each check or quiet read is followed by a wait on the card's state() before anything is
 * compared. The last test draws a card of each agent kind in each look.
 */
#include "app/ui/settings/agent_card.h"
#include "testing/ui/looks.h"
#include "app/ui/common/app_style.h"

#include "app/core/app_settings.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "testing/doctor/lm_studio_fake.h"
#include "testing/settings_in.h"
#include "testing/shots.h"
#include "testing/base/test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace core;
using namespace models;

using testing_support::LmStudioFake;
using testing_support::spinUntil;

namespace {

class AgentCardTest : public ui_testing::EnglishLightTest {
protected:
    // Finds a child by object name. A missing one fails the test but does not stop it, and null is
    // returned; where a child is expected to be absent, the tests call findChild() directly.
    template <typename T>
    static T* part(QWidget* w, const char* name)
    {
        auto* p = w->findChild<T*>(name);
        EXPECT_TRUE(p) << name;
        return p;
    }
    // setText() alone does not emit textEdited, which Qt keeps for edits by the user, so the
    // signal is sent by hand.
    static void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        Q_EMIT field->textEdited(text);
    }
    AppSettings& s = AppSettings::instance();
};

TEST_F(AgentCardTest, EditsAreStoredTrimmedAndTheFieldsKeepWhatWasTyped)
{
    s.setAgentModel("claude", "sonnet");
    ui::AgentCard card(AgentKind::claude);
    auto* model = part<QLineEdit>(&card, "agentModel");
    EXPECT_EQ(model->text(), "sonnet");
    EXPECT_EQ(model->placeholderText(), "opus / sonnet / haiku");
    EXPECT_EQ(part<QLineEdit>(&card, "agentCmd")->placeholderText(), "claude -p");
    EXPECT_TRUE(part<QPushButton>(&card, "agentSignIn")->isVisibleTo(&card));
    EXPECT_FALSE(card.findChild<QLineEdit*>("agentUrl"));

    // The setting gets "opus" while the field keeps " opus ". Writing the trimmed text back would
    // take away a space the user has just typed before the next word.
    type(model, " opus ");
    EXPECT_EQ(s.agentModel("claude"), "opus");
    type(part<QLineEdit>(&card, "agentCmd"), "  claude -p --verbose ");
    EXPECT_EQ(s.agentCmd("claude"), "claude -p --verbose");
    // The stored value now differs from the field's text by its blanks alone, and sync() must not
    // take that for a change from outside.
    card.sync();
    EXPECT_EQ(model->text(), " opus ");
    type(model, "");
    EXPECT_EQ(s.agentModel("claude"), "");

    // A focused field is never reset.
    card.show();
    // Focus needs a shown window and may arrive late, hence the wait.
    model->setFocus();
    ASSERT_TRUE(spinUntil([&] { return model->hasFocus(); }, 2000));
    type(model, "hai");
    // A change from outside during typing: the setting becomes "other", the field keeps "hai".
    s.setAgentModel("claude", "other");
    card.sync();
    EXPECT_EQ(model->text(), "hai");
}

TEST_F(AgentCardTest, CheckTellsWhatTheServerHasAndFillsAnEmptyModel)
{
    LmStudioFake fake;
    s.setLmUrl(fake.url());
    s.setLmModel("");
    // The server lists a model, but an embedding one, which does not count as loaded.
    fake.models = R"({"data":[{"id":"text-embedding-nomic"}]})";
    ui::AgentCard card(AgentKind::lmstudio);
    EXPECT_FALSE(card.findChild<QPushButton*>("agentSignIn")->isVisibleTo(&card));
    EXPECT_FALSE(card.findChild<QLineEdit*>("agentCmd"));
    auto* message = part<QLabel>(&card, "agentMessage");
    auto* pick = part<QToolButton>(&card, "agentPick");

    card.checkServer();
    ASSERT_TRUE(spinUntil([&] { return !card.state().message.isEmpty(); }));
    EXPECT_EQ(message->text(), "The server is up but no model is loaded");
    EXPECT_FALSE(pick->isVisibleTo(&card));

    fake.models = R"({"data":[{"id":"qwen2.5-7b"},{"id":"llama-3"}]})";
    part<QPushButton>(&card, "agentCheck")->click();
    // Two models: the first one fills the empty field and is stored, and both go into the pick
    // menu.
    ASSERT_TRUE(spinUntil([&] { return card.state().message == "qwen2.5-7b, llama-3"; }));
    EXPECT_EQ(part<QLineEdit>(&card, "agentModel")->text(), "qwen2.5-7b");
    EXPECT_EQ(s.lmModel(), "qwen2.5-7b");
    EXPECT_TRUE(pick->isVisibleTo(&card));
    ASSERT_EQ(pick->menu()->actions().size(), 2);
    // Index 1 is "llama-3"; picking it replaces the model already chosen, which a check alone does
    // not do.
    pick->menu()->actions().at(1)->trigger();
    EXPECT_EQ(part<QLineEdit>(&card, "agentModel")->text(), "llama-3");
    EXPECT_EQ(s.lmModel(), "llama-3");

    // The server goes away: the not-answering message, the models stay.
    type(part<QLineEdit>(&card, "agentUrl"), " " + LmStudioFake::downUrl() + " ");
    // The blanks typed around the address are not stored.
    EXPECT_EQ(s.lmUrl(), LmStudioFake::downUrl());
    card.checkServer();
    ASSERT_TRUE(spinUntil([&] { return card.state().message.startsWith("LM Studio does not answer"); }));
    EXPECT_EQ(message->text(), "LM Studio does not answer — start the server (Developer → Start server)");
    EXPECT_EQ(card.state().models, QStringList({"qwen2.5-7b", "llama-3"}));
    EXPECT_EQ(s.lmModel(), "llama-3");
}

TEST_F(AgentCardTest, TheQuietReadFillsAnEmptyModelAndAGoneCardIgnoresItsAnswer)
{
    LmStudioFake fake;
    fake.models = R"({"data":[{"id":"qwen2.5-7b"}]})";
    s.setLmUrl(fake.url());
    ui::AgentCard card(AgentKind::lmstudio);
    // Showing the card is enough to start the read; the test makes no call to checkServer(), and
    // no message appears.
    card.show();
    ASSERT_TRUE(spinUntil([&] { return !card.state().models.isEmpty(); }));
    EXPECT_EQ(part<QLineEdit>(&card, "agentModel")->text(), "qwen2.5-7b");
    EXPECT_EQ(s.lmModel(), "qwen2.5-7b");
    EXPECT_FALSE(part<QLabel>(&card, "agentMessage")->isVisibleTo(&card));

    // A model chosen elsewhere shows in an empty field.
    type(part<QLineEdit>(&card, "agentModel"), "");
    // Reaches the field through the settings' notification, without a call to sync() here.
    s.setLmModel("mistral");
    EXPECT_EQ(part<QLineEdit>(&card, "agentModel")->text(), "mistral");

    fake.hold = true;
    auto* gone = new ui::AgentCard(AgentKind::lmstudio);
    gone->show();
    // Waits until the request has reached the server. Deleting the card earlier would test
    // nothing, as no answer would be on its way.
    ASSERT_TRUE(spinUntil([&] { return !fake.held.empty(); }));
    delete gone;
    fake.hold = false;
    fake.held.front()->write(fake.models, "application/json");
    // Gives the event loop time to deliver the late answer, which must neither touch the deleted
    // card nor change the model.
    QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(50)));
    EXPECT_EQ(s.lmModel(), "mistral");
}

TEST_F(AgentCardTest, ShotAgentCards)
{
    LmStudioFake fake;
    fake.models = R"({"data":[{"id":"qwen2.5-7b"},{"id":"llama-3"}]})";
    s.setLmUrl(fake.url());
    ui_testing::shootEachLook("agent-cards", {620, 760}, [](QWidget& page, Brightness) {
        auto* column = new QVBoxLayout(&page);
        ui::AgentCard* lm = nullptr;
        for (AgentKind kind : agentKinds()) {
            auto* card = new ui::AgentCard(kind, &page);
            column->addWidget(card);
            if (kind == AgentKind::lmstudio)
                lm = card;
        }
        column->addStretch(1);
        page.show();
        // Asks the server before the callback ends, so that the LM Studio card has its message and
        // models to show.
        lm->checkServer();
        ASSERT_TRUE(spinUntil([&] { return !lm->state().message.isEmpty(); }));
    });
}

} // namespace
