#pragma once
#include <QWidget>

#include "ui/controls/grid_ctrl.h"

// The document: it holds nothing. Everything shown lives in the frame and its
// panes.
class CQuarvelSDIPSTRepProjDoc {};

// The main view: the message grid with its filter bar above it.
class CQuarvelSDIPSTRepProjView : public QWidget {
    Q_OBJECT
public:
    explicit CQuarvelSDIPSTRepProjView(QWidget* parent = nullptr);
    CQuarvGridCtrl* Grid() const { return m_grid; }

private:
    CQuarvGridCtrl* m_grid;
};
