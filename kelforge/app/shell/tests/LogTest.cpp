// The log: lines in the order added, the author's selection kept, emptying keeps queued
// lines, and lines from two threads, before and while the window exists, all shown in each
// thread's order.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ShellTestSupport.h"
#include "kelforgeshell/KelLogCtrl.h"
#include "kelforgeshell/KelLogDlg.h"

namespace kel::forge::shell::test {
namespace {

class KelLogTest : public PrivateHome {
protected:
    KelLogTest() {
        // A clean log: whatever an earlier test left queued is shown and dropped.
        dialog = std::make_unique<KelLogDlg>();
        QCoreApplication::processEvents();
        log()->clear();
    }
    QPlainTextEdit* log() const { return dialog->logWindow(); }

    std::unique_ptr<KelLogDlg> dialog;
};

// The lines of one producer, in the order shown.
std::vector<int> numbersOf(const QStringList& lines, const QString& prefix) {
    std::vector<int> numbers;
    for (const QString& line : lines)
        if (line.startsWith(prefix)) numbers.push_back(line.mid(prefix.size()).toInt());
    return numbers;
}

std::vector<int> upTo(int count) {
    std::vector<int> numbers(count);
    for (int i = 0; i < count; ++i) numbers[i] = i;
    return numbers;
}

TEST_F(KelLogTest, LinesShowInOrderEachOnItsOwnLineAndTheSelectionStays) {
    ASSERT_NE(log(), nullptr);
    EXPECT_EQ(log()->objectName(), "1");
    EXPECT_EQ(KelLogCtrl::instance().window(), log());
    for (const char* line : {"first", "second", "third"}) KelLogCtrl::instance().addMessage(line);
    QTRY_COMPARE(log()->toPlainText(), QString("first\nsecond\nthird\n"));

    // A selection reaching the end stays as it was while a line is added after it.
    QTextCursor selection(log()->document());
    selection.setPosition(6);
    selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    log()->setTextCursor(selection);
    const int end = log()->textCursor().position();
    KelLogCtrl::instance().addMessage("fourth");
    QTRY_COMPARE(log()->toPlainText(), QString("first\nsecond\nthird\nfourth\n"));
    EXPECT_EQ(log()->textCursor().anchor(), 6);
    EXPECT_EQ(log()->textCursor().position(), end);
}

TEST_F(KelLogTest, EmptyingTheLogKeepsQueuedLines) {
    KelLogCtrl::instance().addMessage("one");
    KelLogCtrl::instance().clear();  // before the line was moved in
    KelLogCtrl::instance().addMessage("two");
    QTRY_COMPARE(log()->toPlainText(), QString("one\ntwo\n"));
    KelLogCtrl::instance().clear();
    EXPECT_EQ(log()->toPlainText(), "");
    KelLogCtrl::instance().addMessage("three");
    QTRY_COMPARE(log()->toPlainText(), QString("three\n"));
}

TEST_F(KelLogTest, LinesFromTwoThreadsBeforeTheWindowExistsAllShowOnceItDoes) {
    dialog.reset();
    EXPECT_EQ(KelLogCtrl::instance().window(), nullptr);
    constexpr int kEach = 250;
    const auto produce = [](const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) KelLogCtrl::instance().addMessage(prefix + std::to_string(i));
    };
    std::thread a(produce, "A ");
    std::thread b(produce, "B ");
    a.join();
    b.join();
    dialog = std::make_unique<KelLogDlg>();
    // No further line arrives: the window takes every queued one on its own.
    QTRY_COMPARE(log()->document()->blockCount(), 2 * kEach + 1);
    const QStringList lines = log()->toPlainText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2 * kEach);
    EXPECT_EQ(numbersOf(lines, "A "), upTo(kEach));
    EXPECT_EQ(numbersOf(lines, "B "), upTo(kEach));
}

TEST_F(KelLogTest, LinesFromTwoThreadsWhileTheWindowDrainsAllShowInOrder) {
    constexpr int kEach = 250;
    std::atomic<int> done = 0;
    const auto produce = [&done](const std::string& prefix) {
        for (int i = 0; i < kEach; ++i) KelLogCtrl::instance().addMessage(prefix + std::to_string(i));
        ++done;
    };
    std::thread a(produce, "A ");
    std::thread b(produce, "B ");
    while (done < 2) QCoreApplication::processEvents();
    a.join();
    b.join();
    QTRY_COMPARE(log()->document()->blockCount(), 2 * kEach + 1);
    const QStringList lines = log()->toPlainText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(numbersOf(lines, "A "), upTo(kEach));
    EXPECT_EQ(numbersOf(lines, "B "), upTo(kEach));
}

TEST_F(KelLogTest, OkAndCancelHideTheDialog) {
    for (const char* button : {"1", "2"}) {
        dialog->show();
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible()) << button;
    }
    // A second dialog does not take the log from the first.
    KelLogDlg second;
    EXPECT_EQ(second.logWindow(), nullptr);
    EXPECT_EQ(KelLogCtrl::instance().window(), log());
}

}  // namespace
}  // namespace kel::forge::shell::test
