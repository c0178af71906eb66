/*
 * Runs the secure store against the keyring of the machine, if there is one, with answers that
 * arrive through the event loop. One test writes, reads, removes and reads again under one key and
 * counts the answers; the other destroys a store while calls are pending.
 */
#include "runner/keychain_secure_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs one call and waits (bounded) for its single answer.
template <class T> std::optional<T> await(std::function<void(std::function<void(T)>)> start, int* answers)
{
    std::optional<T> got;
    QEventLoop loop;
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    start([&](T v) {
        ++*answers;
        got = v;
        loop.quit();
    });
    // The answer has to come after start() returns: a quit() made before exec() is lost, and the
    // wait would then last until the timer.
    loop.exec();
    return got;
}

// With or without a keyring on this machine, the store answers every call once and never pretends:
// a value reads back only after a write that succeeded.
TEST(KeychainSecureStore, AnswersEveryCallOnceAndReadsBackOnlyWhatWasWritten)
{
    // The process id keeps test runs that overlap from sharing an entry.
    const QString service = QStringLiteral("QX2-test-%1").arg(QCoreApplication::applicationPid());
    qx::KeychainSecureStore store(service, 5000);
    const QString key = QStringLiteral("qx.token.test-device");
    int answers = 0;

    const auto wrote = await<bool>([&](auto done) { store.write(key, QStringLiteral("secret-值"), done); }, &answers);
    ASSERT_TRUE(wrote);
    const auto read = await<std::optional<QString>>([&](auto done) { store.read(key, done); }, &answers);
    // The outer optional says that an answer came, the inner one whether a value was found.
    ASSERT_TRUE(read);
    if (*wrote)
        EXPECT_EQ(*read, QString("secret-值"));
    else
        EXPECT_FALSE(*read);

    const auto removed = await<bool>([&](auto done) { store.remove(key, done); }, &answers);
    ASSERT_TRUE(removed);
    const auto after = await<std::optional<QString>>([&](auto done) { store.read(key, done); }, &answers);
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);

    // Runs the loop a little longer so that a second answer to one of the four calls would be
    // counted.
    QEventLoop settle;
    QTimer::singleShot(100, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(answers, 4);
}

TEST(KeychainSecureStore, PendingAnswersAreDroppedWithTheStore)
{
    int answers = 0;
    {
        qx::KeychainSecureStore store(QStringLiteral("QX2-test-drop"), 5000);
        store.read(QStringLiteral("qx.token.x"), [&](std::optional<QString>) { ++answers; });
        store.write(QStringLiteral("qx.token.x"), QStringLiteral("v"), [&](bool) { ++answers; });
    }
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(answers, 0);
}

} // namespace
