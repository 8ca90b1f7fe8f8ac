// Where Enter and Shift+Enter take the current cell in a grid two columns wide and three rows
// high, for the grid's and the window's tests alike: down a column, then to the next column's
// top, wrapping at the ends; Shift+Enter the other way.
#pragma once

#include <QTest>

inline void AddEnterWalkRows() {
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("toCol");
    QTest::addColumn<int>("toRow");
    QTest::newRow("enter steps down the column") << 1 << 1 << false << 1 << 2;
    QTest::newRow("enter at the column's end goes to the next column's top") << 1 << 3 << false << 2 << 1;
    QTest::newRow("enter at the last cell wraps to the first") << 2 << 3 << false << 1 << 1;
    QTest::newRow("shift+enter at the first cell wraps to the last") << 1 << 1 << true << 2 << 3;
    QTest::newRow("shift+enter at a column's top goes to the previous column's end") << 2 << 1 << true << 1 << 3;
    QTest::newRow("shift+enter steps up") << 2 << 3 << true << 2 << 2;
}
