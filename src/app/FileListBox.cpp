#include "FileListBox.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>

#include <algorithm>

namespace k32 {

QStringList MatchingFiles(const QString& folder, const QString& mask)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList filters = mask.split(';', Qt::SkipEmptyParts);
    for (QString& f : filters)
        f = f.trimmed();
    QStringList names = dir.entryList(filters, QDir::Files | QDir::Hidden | QDir::System,
                                      QDir::Name | QDir::IgnoreCase);
    // Name filters ignore case unless told otherwise; sort once more so that
    // the order does not depend on the locale.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

FileListBox::FileListBox(const QString& objectName, const QString& mask, const QString& accessibleName,
                         QWidget* parent)
    : QListWidget(parent), mask_(mask)
{
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    setMouseTracking(true);
}

void FileListBox::SetMask(const QString& mask)
{
    mask_ = mask;
    if (!folder_.isEmpty())
        SetDirectory(folder_);
}

bool FileListBox::SetDirectory(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    folder_ = folder;
    clear();
    addItems(MatchingFiles(folder, mask_));
    return true;
}

QStringList FileListBox::FileNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << item(i)->text();
    return names;
}

QStringList FileListBox::SelectedPaths() const
{
    QStringList paths;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            paths << QDir(folder_).filePath(item(i)->text());
    return paths;
}

void FileListBox::SetGreyed(bool greyed)
{
    greyed_ = greyed;
    QPalette p = palette();
    p.setColor(QPalette::Base, greyed ? QColor(0xC0, 0xC0, 0xC0) : QColor(Qt::white));
    setPalette(p);
}

DirectoryListBox::DirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setObjectName("QualeDirectory");
    setAccessibleName("Folders");
    setMouseTracking(true);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const QString target = item->data(Qt::UserRole).toString();
        if (SetDirectory(target))
            emit DirectoryChanged(folder_);
    });
}

bool DirectoryListBox::SetDirectory(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    folder_ = QDir(info.absoluteFilePath()).absolutePath();
    Refill();
    return true;
}

void DirectoryListBox::Refill()
{
    clear();
    // The path from the root down to the current folder, then its subfolders.
    QStringList chain;
    QDir d(folder_);
    chain.prepend(d.absolutePath());
    while (d.cdUp())
        chain.prepend(d.absolutePath());
    int depth = 0;
    for (const QString& p : chain) {
        const QString name = p == "/" ? QString("/") : QFileInfo(p).fileName();
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + name, this);
        item->setData(Qt::UserRole, p);
        item->setToolTip(p);
        if (p == folder_)
            setCurrentItem(item);
        ++depth;
    }
    const QStringList subs = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subs) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + s, this);
        item->setData(Qt::UserRole, QDir(folder_).filePath(s));
        item->setToolTip(QDir(folder_).filePath(s));
    }
}

} // namespace k32
