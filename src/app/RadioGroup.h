#pragma once
// A titled group of radio buttons with an item list and an item index
// (-1: no item chosen), as the download-area list uses it.
#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>
#include <QVBoxLayout>

namespace k32 {

class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& objectName, const QString& title, QWidget* parent = nullptr);
    void Clear();
    void AddItem(const QString& text);
    void SetItem(int index, const QString& text);
    void RemoveItem(int index);
    QStringList Items() const;
    int Count() const { return static_cast<int>(buttons_.size()); }
    QString Item(int index) const;
    int ItemIndex() const;
    void SetItemIndex(int index);

signals:
    void Clicked(int index);

private:
    QVBoxLayout* layout_;
    QButtonGroup* group_;
    std::vector<QRadioButton*> buttons_;
};

} // namespace k32
