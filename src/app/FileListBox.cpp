/*
 * Builds the Upload page's list widgets on QListWidget and QComboBox. File lists fill from
 * MatchingFiles, and when the same folder is read again they restore the selection and the current
 * entry by name. The folder list rebuilds itself from the current folder's chain of parents and
 * its subfolders, and reports activations. The volume box fills from VolumeRoots and, when shown a
 * folder, picks the longest root that contains it. All three block their own signals while
 * refilling, so changes made by the program do not reach listeners as user choices.
 */
#include "FileListBox.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPalette>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace k32 {

void HintListWidget::mouseMoveEvent(QMouseEvent* e)
{
    // Emitted before the base handler runs, so the hint follows every move while the base class
    // still handles drag selection.
    emit MouseMoved(e->position().toPoint());
    QListWidget::mouseMoveEvent(e);
}

QStringList MatchingFiles(const QString& folder, const QString& mask)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    // Example: " *_IUP.DWL; *.IUP;" gives two patterns once trimmed; the empty pieces left by
    // doubled or trailing separators are dropped.
    QStringList filters = mask.split(';', Qt::SkipEmptyParts);
    for (QString& f : filters)
        f = f.trimmed();
    // Files only: no FIFOs, sockets or devices, which cannot be uploaded.
    QStringList names = dir.entryList(filters, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // Name filters ignore case unless told otherwise; sort once more so that
    // the order does not depend on the locale.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

FileListBox::FileListBox(const QString& objectName, const QString& mask, const QString& accessibleName,
                         QWidget* parent)
    : HintListWidget(parent), mask_(mask)
{
    setObjectName(objectName);
    setAccessibleName(accessibleName);
    // Mouse tracking lets moves without a pressed button reach mouseMoveEvent, so the hint signal
    // fires while the pointer hovers.
    setMouseTracking(true);
    // A disabled list keeps its names readable: the style's own disabled
    // text is a light grey that vanishes on the silver of a greyed list.
    QPalette p = palette();
    p.setColor(QPalette::Disabled, QPalette::Text, kDisabledNameColour);
    setPalette(p);
}

void FileListBox::SetMask(const QString& mask)
{
    mask_ = mask;
    // With no folder yet, the new mask waits for the first SetDirectory.
    if (!folder_.isEmpty())
        SetDirectory(folder_);
}

bool FileListBox::SetDirectory(const QString& folder)
{
    const QFileInfo info(folder);
    // Rejected before anything is touched, so the folder, the entries and the selection stay as
    // they were.
    if (!info.isDir() || !info.isReadable())
        return false;
    QSet<QString> selected;
    QString current;
    // Selection and current entry are remembered by name only when the same folder is read again;
    // a new folder starts with nothing selected.
    if (folder == folder_) {
        for (int i = 0; i < count(); ++i)
            if (item(i)->isSelected())
                selected.insert(item(i)->text());
        if (currentItem())
            current = currentItem()->text();
    }
    folder_ = folder;
    // Silences the list's signals during the clear, the refill and the reselection, so listeners
    // see no selection changes from the rebuild.
    const QSignalBlocker quiet(this);
    clear();
    addItems(MatchingFiles(folder, mask_));
    for (int i = 0; i < count(); ++i) {
        // NoUpdate moves the current entry without touching the selection, which the next lines
        // restore by name; names gone from the folder are simply not found.
        if (item(i)->text() == current)
            setCurrentRow(i, QItemSelectionModel::NoUpdate);
        if (selected.contains(item(i)->text()))
            item(i)->setSelected(true);
    }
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

FileListState FileListBox::State() const
{
    FileListState s;
    // selected runs parallel to names, one flag per entry in list order.
    s.folder = folder_.toStdString();
    for (int i = 0; i < count(); ++i) {
        s.names.push_back(item(i)->text().toStdString());
        s.selected.push_back(item(i)->isSelected());
    }
    // -1 when no entry is current.
    s.current = currentRow();
    return s;
}

bool FileListBox::SelectName(const QString& name)
{
    const QList<QListWidgetItem*> found = findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    // A list of single choice keeps one entry chosen.
    setCurrentItem(found.front(), selectionMode() == QAbstractItemView::MultiSelection
                                      ? QItemSelectionModel::Select
                                      : QItemSelectionModel::ClearAndSelect);
    return true;
}

void FileListBox::SetGreyed(bool greyed)
{
    greyed_ = greyed;
    // Only the base colour changes; the disabled text colour set in the constructor stays in the
    // palette.
    QPalette p = palette();
    p.setColor(QPalette::Base, greyed ? kGreyedListColour : QColor(Qt::white));
    setPalette(p);
}

DirectoryListBox::DirectoryListBox(QWidget* parent) : HintListWidget(parent)
{
    setObjectName("QualeDirectory");
    setAccessibleName("Folders");
    setMouseTracking(true);
    // itemActivated fires on double click or Enter. Each entry keeps its full path in UserRole, so
    // the indented display text never has to be parsed back. The signal goes out only when the
    // folder could be entered.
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
    // Kept as an absolute path, so that Refill's comparison with each parent's absolute path finds
    // the current entry.
    folder_ = QDir(info.absoluteFilePath()).absolutePath();
    Refill();
    return true;
}

void DirectoryListBox::Refill()
{
    const QSignalBlocker quiet(this);
    clear();
    // The path from the root down to the current folder, then its subfolders.
    QStringList chain;
    QDir d(folder_);
    // cdUp climbs until the root and each step is prepended, so the chain runs root first: /home/a
    // gives /, /home, /home/a.
    chain.prepend(d.absolutePath());
    while (d.cdUp())
        chain.prepend(d.absolutePath());
    int depth = 0;
    for (const QString& p : chain) {
        // The root has no file name of its own, so it is shown as "/".
        const QString name = p == "/" ? QString("/") : QFileInfo(p).fileName();
        // Each level is indented two spaces deeper. After the loop, depth equals the chain length,
        // so subfolders sit one level below the current folder: under /home/a they get six spaces.
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + name, this);
        item->setData(Qt::UserRole, p);
        if (p == folder_)
            setCurrentItem(item);
        ++depth;
    }
    const QStringList subs = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& s : subs) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + s, this);
        item->setData(Qt::UserRole, QDir(folder_).filePath(s));
    }
}

namespace {

// Mount points that hold no user files: kernel and run-time file systems,
// and the read-only images that packages are mounted from.
bool SystemMount(const QStorageInfo& v)
{
    const QString root = v.rootPath();
    // The slash after the prefix keeps a root such as /sysdata from being taken for /sys.
    for (const char* prefix : {"/proc", "/sys", "/dev", "/snap", "/boot"})
        if (root == prefix || root.startsWith(QString(prefix) + "/"))
            return true;
    // Everything under /run is skipped except /run/media/, so volumes mounted there stay offered.
    if ((root == "/run" || root.startsWith("/run/")) && !root.startsWith("/run/media/"))
        return true;
    return v.fileSystemType() == "squashfs";
}

} // namespace

QStringList VolumeRoots()
{
    QStringList roots;
    // Drops empty and repeated roots: were the home folder /, the root would not be listed twice.
    auto add = [&](const QString& r) {
        if (!r.isEmpty() && !roots.contains(r))
            roots << r;
    };
    add(QDir(QString::fromStdString(HomeFolder().string())).absolutePath());
    add("/");
    QStringList mounted;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !SystemMount(v))
            mounted << v.rootPath();
    // Mounted volumes come after home and root, in sorted order; a root already added, such as /,
    // is dropped by add.
    mounted.sort();
    for (const QString& r : mounted)
        add(r);
    return roots;
}

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName("QualeDrive");
    setAccessibleName("Volumes");
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    Refill();
    // activated fires only on a user's choice, not on setCurrentIndex, so Refill and ShowFolder
    // never emit RootChosen.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString root = itemData(index).toString();
        if (!root.isEmpty())
            emit RootChosen(root);
    });
}

void DriveComboBox::Refill()
{
    const QSignalBlocker quiet(this);
    clear();
    for (const QString& r : VolumeRoots()) {
        addItem(r, r);
        // The tooltip shows the whole root when the narrow box cuts the text short.
        setItemData(count() - 1, r, Qt::ToolTipRole);
    }
    // clear dropped the current index, so the entry for the folder shown before is picked again.
    ShowFolder(folder_);
}

void DriveComboBox::ShowFolder(const QString& folder)
{
    folder_ = folder;
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        // The root + "/" test keeps /media/usb2 from counting as under /media/usb. The entry "/"
        // matches any folder.
        const bool under = folder == root || root == "/" || folder.startsWith(root + "/");
        // Longest root wins: for /media/usb/x, "/" matches first with length 1, then /media/usb
        // with length 10 replaces it. With no match the index stays -1 and the box shows nothing.
        if (under && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    const QSignalBlocker quiet(this);
    setCurrentIndex(best);
}

QString DriveComboBox::Root() const
{
    // Empty when no entry is shown.
    return currentData().toString();
}

void DriveComboBox::showPopup()
{
    // Refilled before opening, so volumes mounted or removed since the last time are offered.
    Refill();
    QComboBox::showPopup();
}

} // namespace k32
