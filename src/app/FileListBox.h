#pragma once
// The folder list, the volume box and the file lists of the Upload page.
//
// A file list shows the files of one folder that match its mask: masks are
// ";"-separated patterns such as "*_IUP.DWL;*.IUP", matched without regard to
// case (as the controller tools' files have always been named in any case),
// and names are sorted without regard to case; that order is the order in
// which selected files are joined. The folder list shows the folders from
// the root down to the current one, then its subfolders; activating one
// (double click, Enter) makes it the current folder. Linux has no drive
// letters: the volume box offers the home folder, the root and the mounted
// volumes, and follows the folder list.
#include "app/UploadPreparation.h"

#include <QColor>
#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace k32 {

// A list that reports where the mouse moves over it, for the hint of the
// entry under the pointer.
class HintListWidget : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

signals:
    // pos in the list's viewport, as itemAt takes it.
    void MouseMoved(const QPoint& pos);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
};

// The silver of a greyed list, and the grey of the names in a disabled one:
// 5:1 against the silver, above the 4.5:1 that text needs to be read well.
inline const QColor kGreyedListColour{0xC0, 0xC0, 0xC0};
inline const QColor kDisabledNameColour{0x48, 0x48, 0x48};

class FileListBox : public HintListWidget {
    Q_OBJECT
public:
    FileListBox(const QString& objectName, const QString& mask, const QString& accessibleName,
                QWidget* parent = nullptr);
    void SetMask(const QString& mask);
    QString Mask() const { return mask_; }
    // Shows the matching files of folder; false (and nothing changed) when it
    // is no folder that can be read. The same folder again is read again:
    // the entries still there keep their selection.
    bool SetDirectory(const QString& folder);
    QString Directory() const { return folder_; }
    // Names of the listed files, in list order.
    QStringList FileNames() const;
    // Full paths of the selected files, in list order.
    QStringList SelectedPaths() const;
    // The list as the upload preparation reads it.
    FileListState State() const;
    // Chooses the entry of that name, as a click does (false when there is
    // none).
    bool SelectName(const QString& name);
    // Greyed (silver) or white: kept as the program's own state, never read
    // back from a colour.
    void SetGreyed(bool greyed);
    bool Greyed() const { return greyed_; }

private:
    QString mask_;
    QString folder_;
    bool greyed_ = false;
};

// The matching names of a folder (regular files, links to them included),
// sorted without regard to case.
QStringList MatchingFiles(const QString& folder, const QString& mask);

class DirectoryListBox : public HintListWidget {
    Q_OBJECT
public:
    explicit DirectoryListBox(QWidget* parent = nullptr);
    // Makes folder the current folder; false (and nothing changed) when it
    // is no folder that can be read.
    bool SetDirectory(const QString& folder);
    QString Directory() const { return folder_; }

signals:
    // The user made another folder the current one.
    void DirectoryChanged(const QString& folder);

private:
    void Refill();
    QString folder_;
};

// The places the volume box offers: the home folder, the root, then the
// mounted volumes that hold files (not system or package images), each once.
QStringList VolumeRoots();

class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveComboBox(QWidget* parent = nullptr);
    // Fills the box again (volumes come and go); keeps showing the volume of
    // the folder it showed.
    void Refill();
    // Shows the entry that holds folder: the longest root it lies under.
    void ShowFolder(const QString& folder);
    // The root of the entry shown.
    QString Root() const;

signals:
    // The user chose an entry.
    void RootChosen(const QString& root);

protected:
    void showPopup() override;

private:
    QString folder_;
};

} // namespace k32
