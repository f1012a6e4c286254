/*
 * Builds the main view as a margin-free vertical stack, with the grid's filter bar on top and the
 * grid taking all spare height.
 */
#include "ui/view.h"

#include <QVBoxLayout>

CQuarvelSDIPSTRepProjView::CQuarvelSDIPSTRepProjView(QWidget* parent) : QWidget(parent) {
    m_grid = new CQuarvGridCtrl;
    m_grid->setObjectName(QStringLiteral("grid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid->FilterBar());
    layout->addWidget(m_grid, 1);
}
