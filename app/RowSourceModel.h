// A read-only table model over a grid row source, for DBGrid1 and DBGrid2.
#pragma once

#include "app/GridRowSource.h"

#include <QAbstractTableModel>

namespace app {

class RowSourceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowSourceModel(QObject* parent = nullptr);
    ~RowSourceModel() override;

    // The source must outlive the model or be replaced first; nullptr shows nothing.
    void SetSource(GridRowSource* source);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void SourceChanged();

    GridRowSource* source_ = nullptr;
};

}  // namespace app
