#include "core/startup.h"
#include "focuschain.h"
#include "scriptedprompter.h"
#include "testsupport.h"
#include "ui/config/frmcompare.h"
#include "ui/config/frmconfig.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace tarn;
using namespace tarn::test;

namespace
{

const QByteArray kHead = "V3 1\r\nAny name\r\n";
const QByteArray kBlock = "\r\n[Scout]\r\nmale grunt blue 3\r\n1 2 5 0 0 0 0 0 0 0\r\n1 0 0\r\n"
                          "50 340 90  5  3\r\n100 25 10 2 50 5\r\n";

} // namespace

class tst_frmConfig : public QObject
{
    Q_OBJECT

private slots:
    void newAndCopyKeepNameAsTyped_data();
    void newAndCopyKeepNameAsTyped();
    void commandsNeedSelection_data();
    void commandsNeedSelection();
    void tabOrder();
    void filter_data();
    void filter();
    void followsOtherClients_data();
    void followsOtherClients();
    void compare_data();
    void compare();
    void compareFromMenu();
    void deleteAnsweredNoAndYes();
    void setModId();
    void import_data();
    void import();
    void connect_data();
    void connect();

private:
    struct Fixture {
        explicit Fixture(bool sample = true)
            : dir(sample), state(dir.start()), window(state, prompter)
        {
        }
        DataDir dir;
        AppState &state;
        ScriptedPrompter prompter;
        frmConfig window;
        Peek peek{dir.dataPath()};

        QListWidget *list() { return child<QListWidget>(&window, "classlist"); }
        QLineEdit *filter() { return child<QLineEdit>(&window, "txtFind"); }
        QStringList visible()
        {
            QStringList n;
            for (int i = 0; i < list()->count(); ++i)
                if (!list()->item(i)->isHidden())
                    n << list()->item(i)->text();
            return n;
        }
        void click(const char *button) { child<QPushButton>(&window, button)->click(); }
        QStringList names()
        {
            QStringList n;
            for (int i = 0; i < list()->count(); ++i)
                n << list()->item(i)->text();
            return n;
        }
        void select(const QString &name)
        {
            list()->setCurrentItem(list()->findItems(name, Qt::MatchExactly).value(0));
            QCOMPARE(state.currentPackage(), name);
        }
    };
};

void tst_frmConfig::newAndCopyKeepNameAsTyped_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("sample");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("classes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("filter"); // typed before the command
    QTest::addColumn<QString>("filterAfter");
    const QStringList sample{"Sample Config"};
    const QString exists = "A configuration named '%1' exists already. Choose another name.";
    const auto row = [](const char *name, const char *button, bool sample, const QString &typed,
                        const QStringList &expected, int classes, const QString &message = {},
                        const char *filter = "", const char *filterAfter = "") {
        QTest::newRow(name) << QString(button) << sample << typed << expected << classes << message
                            << QString(filter) << QString(filterAfter);
    };
    row("new in empty list", "btNew", false, "First", {"First"}, 0);
    row("new cancelled", "btNew", true, QString(), sample, 2);
    row("new keeps spaces", "btNew", true, "  Spaced  ", QStringList{"  Spaced  "} + sample, 2);
    row("new duplicate in other case", "btNew", true, "SAMPLE config", sample, 2,
        exists.arg("SAMPLE config"));
    row("copied", "btCopy", true, "A copy", QStringList{"A copy"} + sample, 4);
    row("copy cancelled", "btCopy", true, QString(), sample, 2);
    row("copy onto existing name", "btCopy", true, "sample CONFIG", sample, 2,
        exists.arg("sample CONFIG"));
    // The new name is shown: a filter that would hide it goes.
    row("new that the filter hides", "btNew", true, "Other", QStringList{"Other"} + sample, 2, {},
        "SAM");
    row("copy that the filter shows", "btCopy", true, "sample 2", QStringList{"sample 2"} + sample,
        4, {}, "sam", "sam");
}

void tst_frmConfig::newAndCopyKeepNameAsTyped()
{
    QFETCH(QString, button);
    QFETCH(bool, sample);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    QFETCH(int, classes);
    QFETCH(QString, message);
    QFETCH(QString, filter);
    QFETCH(QString, filterAfter);
    Fixture f(sample);
    QCOMPARE(f.list()->count(), sample ? 1 : 0);
    if (sample)
        f.select("Sample Config");
    f.filter()->setText(filter);
    f.prompter.answerInput(typed);
    f.click(qPrintable(button));
    QCOMPARE(f.names(), expected);
    QCOMPARE(f.filter()->text(), filterAfter);
    QCOMPARE(f.visible().contains(typed), !typed.isEmpty() && message.isEmpty());
    QCOMPARE(f.prompter.lastMessage(), message);
    QCOMPARE(f.peek.count("package"), expected.size());
    QCOMPARE(f.peek.count("classdef"), classes);
    // The list is refreshed only when a name was added, and that clears the selection.
    const bool kept = sample && expected.size() == 1;
    QCOMPARE(f.state.currentPackage(), kept ? "Sample Config" : QString());
    QCOMPARE(f.list()->selectedItems().size(), kept ? 1 : 0);
    QCOMPARE(f.prompter.busyDepth(), 0);
}

void tst_frmConfig::commandsNeedSelection_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("delete") << "btDelete";
    QTest::newRow("edit") << "btEdit";
    QTest::newRow("copy") << "btCopy";
}

void tst_frmConfig::commandsNeedSelection()
{
    QFETCH(QString, button);
    Fixture f;
    f.click(qPrintable(button));
    QCOMPARE(f.prompter.messages(), QStringList{"You must select a class configuration"});
    QCOMPARE(f.peek.count("package"), 1);
}

void tst_frmConfig::tabOrder()
{
    Fixture f;
    QCOMPARE(tabChain(child<QPushButton>(&f.window, "btNew"), 7),
             "btNew btDelete btEdit txtFind classlist btCopy btImport");
    QCOMPARE(child<QLabel>(&f.window, "lblFind")->buddy(), f.filter());
}

void tst_frmConfig::filter_data()
{
    // The names besides Sample Config; the name selected, then the filter typed.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("current"); // the configuration the commands act on
    const QStringList abc{"Alpha", "beta", "ALPHABET"};
    QTest::newRow("any case, selection hidden") << abc << "beta"
                                                << "alp" << QStringList{"Alpha", "ALPHABET"} << "";
    QTest::newRow("selection stays visible")
        << abc << "Alpha"
        << "PHA" << QStringList{"Alpha", "ALPHABET"} << "Alpha";
    QTest::newRow("no match") << abc << "Alpha"
                              << "zz" << QStringList{} << "";
    QTest::newRow("empty shows all")
        << abc << "beta"
        << "" << QStringList{"Alpha", "ALPHABET", "beta", "Sample Config"} << "beta";
    QTest::newRow("non-ASCII in any case") << QStringList{"Éclair", "eclair"} << ""
                                           << "éCL" << QStringList{"Éclair"} << "";
    QTest::newRow("no pattern characters") << QStringList{"a.b", "axb", "50%1 'q'"} << "a.b"
                                           << "a.b" << QStringList{"a.b"} << "a.b";
    QTest::newRow("percent and quote") << QStringList{"a.b", "50%1 'q'"} << ""
                                       << "%1 '" << QStringList{"50%1 'q'"} << "";
}

void tst_frmConfig::filter()
{
    QFETCH(QStringList, names);
    QFETCH(QString, selected);
    QFETCH(QString, typed);
    QFETCH(QStringList, visible);
    QFETCH(QString, current);
    Fixture f;
    for (const QString &name : names)
        QVERIFY(f.state.data().createPackage(name));
    f.window.RefreshList();
    if (!selected.isEmpty())
        f.select(selected);
    f.filter()->insert(typed);
    QCOMPARE(f.visible(), visible);
    QCOMPARE(f.state.currentPackage(), current);
    QCOMPARE(f.list()->selectedItems().size(), current.isEmpty() ? 0 : 1);

    // A command never acts on a hidden name.
    f.prompter.answerMessage(Prompter::Answer::Yes);
    f.click("btDelete");
    QCOMPARE(f.peek.count("package"), names.size() + 1 - (current.isEmpty() ? 0 : 1));
    if (current.isEmpty())
        QCOMPARE(f.prompter.lastMessage(), "You must select a class configuration");

    // Down goes on to the first name shown; Escape brings every name back.
    f.window.RefreshList();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.filter()->setFocus();
    const QString first = f.visible().value(0);
    QTest::keyClick(f.filter(), Qt::Key_Down);
    QCOMPARE(f.state.currentPackage(), first);
    QCOMPARE(QApplication::focusWidget(), f.list());
    QTest::keyClick(f.list(), Qt::Key_Escape);
    QVERIFY(f.filter()->text().isEmpty());
    QCOMPARE(f.visible().size(), f.peek.count("package"));
}

void tst_frmConfig::followsOtherClients_data()
{
    // Another program changes the file while the window is in the background.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("visible"); // with the filter "o"
    QTest::addColumn<QString>("current");
    QTest::newRow("added") << "INSERT INTO package (package_name) VALUES ('Other')"
                           << QStringList{"Other", "Sample Config"} << "Sample Config";
    QTest::newRow("added, filtered out") << "INSERT INTO package (package_name) VALUES ('X')"
                                         << QStringList{"Sample Config"} << "Sample Config";
    QTest::newRow("selection deleted") << "DELETE FROM package" << QStringList{} << "";
    QTest::newRow("classes only") << "UPDATE classdef SET max_speed = 1"
                                  << QStringList{"Sample Config"} << "Sample Config";
    // One entry, not two lines that look like two names.
    QTest::newRow("added, a line break in its name")
        << "INSERT INTO package (package_name) VALUES ('Oh' || char(10) || 'no')"
        << QStringList{"Oh\\nno", "Sample Config"} << "Sample Config";
}

void tst_frmConfig::followsOtherClients()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, visible);
    QFETCH(QString, current);
    Fixture f;
    QVERIFY(f.state.data().createPackage("Mine")); // this window's own change
    f.window.RefreshList();
    f.select("Sample Config");
    f.filter()->setText("o");
    f.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    f.peek.exec(f.peek.onServer() ? QString(sql).replace("char(", "chr(") : sql);
    QCOMPARE(f.visible(), QStringList{"Sample Config"}); // not yet
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    QCOMPARE(f.visible(), visible);
    QCOMPARE(f.filter()->text(), "o");
    QCOMPARE(f.state.currentPackage(), current);
    QCOMPARE(f.list()->selectedItems().size(), current.isEmpty() ? 0 : 1);
}

void tst_frmConfig::compare_data()
{
    // B is a copy of Sample Config that the statement then changes.
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("rows"); // class|field|A|B
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("message"); // a part of the one message shown
    const QString differ = "'Sample Config' and '%1' differ. %2";
    const auto row = [](const char *name, const char *b, const char *sql, const QStringList &rows,
                        const QString &summary, const char *message = "") {
        QTest::newRow(name) << QString(b) << QString(sql) << rows << summary << QString(message);
    };
    row("equal", "Copy", "", {},
        "'Sample Config' and 'Copy' are equal: the same classes with the same values.");
    row("a field and a slot by name", "50%1 \"B\"",
        "UPDATE classdef SET max_speed = 300, w3 = 4 WHERE class_name = 'Scout' AND "
        "package_name <> 'Sample Config'",
        {"Scout|weapon slot 3|Nail Driver|Rocket Tube", "Scout|Max Speed|400|300"},
        differ.arg("50%1 \"B\"", "Classes only in A: 0; only in B: 0; changed: 1."));
    row("renamed class", "Copy",
        "UPDATE classdef SET class_name = 'Scout 2' WHERE class_name = 'Scout' AND "
        "package_name = 'Copy'",
        {"Scout|(only in A)||", "Scout 2|(only in B)||"},
        differ.arg("Copy", "Classes only in A: 1; only in B: 1; changed: 0."));
    row("a class an export would refuse", "Copy",
        "UPDATE classdef SET max_armor = NULL WHERE package_name = 'Copy'", {},
        "The configurations could not be compared.", "Max Armor is empty");
}

void tst_frmConfig::compare()
{
    QFETCH(QString, b);
    QFETCH(QString, sql);
    QFETCH(QStringList, rows);
    QFETCH(QString, summary);
    QFETCH(QString, message);
    Fixture f;
    QVERIFY(f.state.data().copyPackage("Sample Config", b));
    QVERIFY(f.state.data().createPackage("Empty"));
    if (!sql.isEmpty())
        f.peek.exec(sql);
    const QStringList names = *f.state.data().packageNames();
    frmCompare window(f.state, f.prompter, names, "Sample Config");
    window.show();
    auto *a = child<QComboBox>(&window, "cboA");
    auto *bBox = child<QComboBox>(&window, "cboB");
    QCOMPARE(a->currentText(), "Sample Config");
    bBox->setCurrentIndex(bBox->findText(b));

    auto *table = child<QTableWidget>(&window, "tblDifferences");
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        shown << cells.join('|');
    }
    QCOMPARE(shown, rows);
    QCOMPARE(child<QLabel>(&window, "lblSummary")->text(), summary);
    QVERIFY2(f.prompter.lastMessage().contains(message), qPrintable(f.prompter.lastMessage()));
    QCOMPARE(f.prompter.messages().size(), message.isEmpty() ? 0 : 1);
    for (QWidget *w :
         {static_cast<QWidget *>(a), static_cast<QWidget *>(bBox), static_cast<QWidget *>(table)})
        QVERIFY(!w->accessibleName().isEmpty());

    // Against an empty configuration every class of A is only in A.
    bBox->setCurrentIndex(bBox->findText("Empty"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), "(only in A)");
    // The columns fill the table after every comparison, not the first alone.
    QCoreApplication::processEvents();
    QCOMPARE(table->horizontalHeader()->length(), table->viewport()->width());
}

void tst_frmConfig::compareFromMenu()
{
    Fixture f;
    QVERIFY(f.state.data().createPackage("A"));
    f.window.RefreshList();
    f.select("Sample Config");
    QString a, b;
    QTimer::singleShot(0, [&] {
        if (auto *window = qobject_cast<frmCompare *>(QApplication::activeModalWidget())) {
            a = child<QComboBox>(window, "cboA")->currentText();
            b = child<QComboBox>(window, "cboB")->currentText();
            window->reject();
        }
    });
    child<QAction>(&f.window, "mnuCompare")->trigger();
    QCOMPARE(a + " / " + b, "Sample Config / A");

    f.prompter.answerMessage(Prompter::Answer::Yes);
    f.peek.exec("DELETE FROM package");
    f.window.RefreshList();
    child<QAction>(&f.window, "mnuCompare")->trigger();
    QCOMPARE(f.prompter.lastMessage(), "There are no configurations to compare.");
}

void tst_frmConfig::deleteAnsweredNoAndYes()
{
    Fixture f;
    f.select("Sample Config");
    f.prompter.answerMessage(Prompter::Answer::No);
    f.click("btDelete");
    const auto ask = f.prompter.calls().last();
    QCOMPARE(ask.text, "Are you sure you want to delete the 'Sample Config' Config?");
    QCOMPARE(ask.defaultAnswer, Prompter::Answer::No);
    QCOMPARE(f.peek.count("classdef"), 2);
    QCOMPARE(f.state.currentPackage(), "Sample Config");

    f.prompter.answerMessage(Prompter::Answer::Yes);
    f.click("btDelete");
    QCOMPARE(f.peek.count("classdef"), 0);
    QCOMPARE(f.peek.count("package"), 0);
    QCOMPARE(f.list()->count(), 0);
    QVERIFY(f.state.currentPackage().isEmpty());
    QCOMPARE(f.prompter.busyDepth(), 0);
}

void tst_frmConfig::setModId()
{
    Fixture f;
    const QString ini = f.dir.file("tarn.ini");
    const auto setModId = [&f](const QString &typed) {
        f.prompter.answerInput(typed);
        child<QAction>(&f.window, "mnuSetModID")->trigger();
        return f.prompter.calls().last();
    };
    QCOMPARE(setModId(QString()).text, "Enter Your Mod ID (not required). Current ID = 0");
    QVERIFY(!QFile::exists(ini)); // cancelled
    setModId(" 7 ");
    QCOMPARE(f.state.modId(), " 7 ");
    if (f.peek.onServer()) // the team's Mod ID, as tarn.ini would give it back
        QCOMPARE(f.peek.scalar("SELECT value FROM tarn_settings WHERE name = 'mod_id'"), "7");
    else
        QCOMPARE(readFile(ini), QByteArray("\" 7 \"\r\n"));
    QCOMPARE(setModId(QString()).text, "Enter Your Mod ID (not required). Current ID =  7 ");
}

void tst_frmConfig::import_data()
{
    // The configuration is imported when the window ends with "Import Complete".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file"); // "none": the dialog is cancelled; "missing": no file
    QTest::addColumn<qint64>("cancelAt");
    QTest::addColumn<QString>("message"); // %1: the file
    QByteArray many = kHead;
    for (int i = 0; i < 600; ++i)
        many += kBlock;
    QTest::newRow("imported") << "Imported" << kHead + kBlock + kBlock << qint64(-1)
                              << "Import Complete";
    QTest::newRow("no name") << "" << QByteArray("none") << qint64(-1) << "";
    QTest::newRow("name exists")
        << "SAMPLE config" << QByteArray("none") << qint64(-1)
        << "A configuration named 'SAMPLE config' exists already. Choose another name.";
    QTest::newRow("no file") << "X" << QByteArray("none") << qint64(-1) << "";
    QTest::newRow("bad record") << "X"
                                << kHead + kBlock +
                                       QByteArray(kBlock).replace("[Scout]", "Scout]") + "\r\n"
                                << qint64(-1)
                                << "Bad Class Record: Scout]\n%1, line 11\nNothing was imported.";
    QTest::newRow("missing file") << "X" << QByteArray("missing") << qint64(-1)
                                  << "No such file or directory\n%1\nNothing was imported.";
    QTest::newRow("cancelled") << "X" << many << qint64(1) << "";
}

void tst_frmConfig::import()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    QFETCH(qint64, cancelAt);
    QFETCH(QString, message);
    Fixture f;
    f.state.setProtect(false);
    ScriptedPrompter &prompter = f.prompter;
    const QString path = f.dir.file("in.class");
    prompter.answerInput(name);
    if (file != "none") {
        if (file != "missing")
            writeFile(path, file);
        prompter.answerFile(path);
    } else if (!name.isEmpty() && message.isEmpty()) {
        prompter.answerFile(QString());
    }
    prompter.cancelProgressAt(cancelAt);

    f.click("btImport");

    const auto ask = prompter.calls().first();
    QCOMPARE(ask.title + ": " + ask.text,
             "Copy Config: Enter the name of the config you wish to copy to");
    QCOMPARE(prompter.lastMessage(), message.replace("%1", path));
    QCOMPARE(prompter.unexpectedCalls(), 0);
    QVERIFY(prompter.allAnswersUsed());
    QCOMPARE(prompter.busyDepth(), 0);
    QVERIFY(f.state.protect());
    if (cancelAt > 0)
        QVERIFY(prompter.lastProgress() > 0);

    const bool imported = message == "Import Complete";
    QCOMPARE(f.names(),
             (imported ? QStringList{name, "Sample Config"} : QStringList{"Sample Config"}));
    QCOMPARE(f.peek.count("package") + f.peek.count("classdef"), imported ? 6 : 3);
}

void tst_frmConfig::connect_data()
{
    // TEAM stands for another database on the test server.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("message"); // a part of the one message shown
    QTest::newRow("nobody listening") << "postgresql://u:hunter2@127.0.0.1:1/x"
                                      << QStringList{"Sample Config"} << "Connection refused";
    QTest::newRow("not an address")
        << "db.example/team" << QStringList{"Sample Config"} << "must start with postgresql://";
    QTest::newRow("a team database") << "TEAM" << QStringList{"Sample Config", "Team Only"} << "";
}

void tst_frmConfig::connect()
{
    QFETCH(QString, address);
    QFETCH(QStringList, list);
    QFETCH(QString, message);
    std::unique_ptr<DataDir> team;
    if (address == "TEAM") {
        if (!onTestServer())
            QSKIP("needs the test server");
        team = std::make_unique<DataDir>();
        Peek(team->dataPath()).exec("INSERT INTO package (package_name) VALUES ('Team Only')");
        address = team->location();
    }
    QStandardPaths::setTestModeEnabled(true);
    rememberLocation({});
    Fixture f;
    const QString before = f.state.location();
    f.prompter.answerInput(address);
    child<QAction>(&f.window, "mnuConnect")->trigger();
    QCOMPARE(f.visible(), list);
    QCOMPARE(f.prompter.messages().join('\n').contains(message), true);
    QCOMPARE(f.prompter.messages().size(), message.isEmpty() ? 0 : 1);
    QVERIFY(!f.prompter.messages().join('\n').contains("hunter2"));
    // The address is remembered only when it opened, and never with a password.
    QCOMPARE(f.state.location(), message.isEmpty() ? address : before);
    QCOMPARE(rememberedLocation(), message.isEmpty() ? address : QString());
    rememberLocation({});
    QStandardPaths::setTestModeEnabled(false);
}

QTEST_MAIN(tst_frmConfig)
#include "tst_frmconfig.moc"
