#pragma once
// The rows of the Devices window: one port each, with what was read there, as a real
// table model so that views, keyboards and screen readers reach every cell.

#include "config/PortProbe.h"

#include <QAbstractTableModel>

#include <vector>

namespace vantor {

class DeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        PortColumn,
        StateColumn,
        SerialColumn,
        FirmwareColumn,
        HardwareColumn,
        DeviceAddressColumn,
        NetmaskColumn,
        AmpAddressColumn,
        AmpPortColumn,
        LoadingModeColumn,
        ColumnCount
    };
    // Sorts numbers and addresses by value rather than by their text.
    static constexpr int kSortRole = Qt::UserRole;

    explicit DeviceListModel(QObject* parent = nullptr);

    // Adds the port's row, or replaces it when the port is listed already.
    void put(const PortReading& reading);
    void clear();
    const PortReading& reading(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<PortReading> rows_;
};

} // namespace vantor
