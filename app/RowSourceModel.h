// A read-only table model over a grid row source, for DBGrid1 and DBGrid2.
#pragma once

#include "app/GridRowSource.h"

#include <QAbstractTableModel>

namespace app {

class RowSourceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowSourceModel(QObject* parent = nullptr);

    // The source must outlive the model or be replaced first; nullptr shows nothing.
    void SetSource(GridRowSource* source);
    // The source has changed: read it again and show what it holds now.
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    GridRowSource* source_ = nullptr;
};

}  // namespace app
