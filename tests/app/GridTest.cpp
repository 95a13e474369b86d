// DBGrid1 and DBGrid2 over a statement object's rows (a fake one here).
#include "GridTest.h"

#include "FakeRowSource.h"
#include "ModalDialogs.h"
#include "app/RowSourceModel.h"
#include "app/TForm1.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <memory>

using apptest::FakeRowSource;

namespace {

// Three of the declared fields of a column description row, enough to show order.
const std::vector<std::string> kFields = {"name", "id", "xtype"};
const std::vector<std::vector<std::string>> kRows = {{"BranchID", "565577053", "56"},
                                                     {"\xD9\x86\xD8\xA7\xD9\x85", "565577053", "231"}};

QStringList Titles(const QAbstractItemModel& model)
{
    QStringList titles;
    for (int column = 0; column < model.columnCount(); ++column)
        titles.append(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    return titles;
}

}  // namespace

void GridTest::closedSourceShowsNothing()
{
    FakeRowSource source;
    app::RowSourceModel model;
    model.SetSource(&source);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    source.Open(kFields, kRows);
    source.Close();
    model.Refresh();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

void GridTest::openSourceShowsEveryFieldInDeclaredOrder()
{
    FakeRowSource source;
    source.Open(kFields, kRows);
    app::RowSourceModel model;
    model.SetSource(&source);
    QCOMPARE(Titles(model), (QStringList{QStringLiteral("name"), QStringLiteral("id"), QStringLiteral("xtype")}));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("BranchID"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral(u"\u0646\u0627\u0645"));
    QCOMPARE(model.index(1, 2).data().toString(), QStringLiteral("231"));
    QVERIFY(!model.index(2, 0).data().isValid());
}

void GridTest::gridFollowsTheSourceAsItChanges()
{
    FakeRowSource source;
    FakeRowSource destination;
    auto form = std::make_unique<app::TForm1>(QStringLiteral("Vodarezurev"), app::TForm1::RunFunction{});
    form->SetGridSources(&source, &destination);
    QVERIFY(apptest::ShowAndExpose(*form));
    auto* grid1 = form->findChild<QTableView*>(QStringLiteral("DBGrid1"));
    auto* grid2 = form->findChild<QTableView*>(QStringLiteral("DBGrid2"));
    migration::RunWindow& window = *form;

    source.Open(kFields, kRows);
    const int rereadsBefore = source.rereads;
    window.ColumnDescriptionsChanged();
    QCOMPARE(source.rereads, rereadsBefore + 1);
    QCOMPARE(grid1->model()->rowCount(), 2);
    QCOMPARE(grid1->horizontalHeader()->count(), 3);
    QCOMPARE(grid2->model()->rowCount(), 0);
    QCOMPARE(grid2->horizontalHeader()->count(), 0);

    destination.Open({"name", "xtype"}, {{"BranchID", "56"}});
    window.ColumnDescriptionsChanged();
    QCOMPARE(Titles(*grid2->model()), (QStringList{QStringLiteral("name"), QStringLiteral("xtype")}));
    QCOMPARE(grid2->horizontalHeader()->count(), 2);
    QCOMPARE(grid1->model()->rowCount(), 2);

    source.Open(kFields, {});
    window.ColumnDescriptionsChanged();
    QCOMPARE(grid1->model()->rowCount(), 0);
    QCOMPARE(grid1->horizontalHeader()->count(), 3);
    form->SetGridSources(nullptr, nullptr);
}

void GridTest::gridsArePaintedWithTheLogBox()
{
    // The run holds the event loop while a copy statement runs; the grids
    // must show that table's columns by then, painted with the log box.
    FakeRowSource source;
    FakeRowSource destination;
    app::TForm1 form(QStringLiteral("Vodarezurev"), {});
    form.SetGridSources(&source, &destination);
    QVERIFY(apptest::ShowAndExpose(form));
    QTest::qWait(0);
    auto* grid2 = form.findChild<QTableView*>(QStringLiteral("DBGrid2"));
    int paints = 0;
    struct Counter : QObject {
        int* paints;
        explicit Counter(int* count) : paints(count) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*paints;
            return false;
        }
    } counter(&paints);
    grid2->viewport()->installEventFilter(&counter);

    destination.Open(kFields, kRows);
    form.ColumnDescriptionsChanged();
    form.ReplaceLogLines({"insert into DerevEvivEdoriv..[branch]"});
    QVERIFY(paints >= 1);
    grid2->viewport()->removeEventFilter(&counter);
    form.SetGridSources(nullptr, nullptr);
}

void GridTest::cellsCannotBeEdited()
{
    FakeRowSource source;
    source.Open(kFields, kRows);
    app::RowSourceModel model;
    model.SetSource(&source);
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("changed")));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("BranchID"));
}

void GridTest::titlesUseTheWindowFont()
{
    FakeRowSource source;
    source.Open(kFields, kRows);
    app::TForm1 form(QStringLiteral("Vodarezurev"), {});
    form.SetGridSources(&source, nullptr);
    auto* grid1 = form.findChild<QTableView*>(QStringLiteral("DBGrid1"));
    QCOMPARE(QFontInfo(grid1->horizontalHeader()->font()).family(), QFontInfo(form.font()).family());
    QCOMPARE(QFontInfo(grid1->horizontalHeader()->font()).pixelSize(), 12);
    QCOMPARE(QFontInfo(grid1->font()).pixelSize(), 12);
    form.SetGridSources(nullptr, nullptr);
}
