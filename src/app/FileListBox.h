#pragma once
// The folder tree and the file lists of the Upload page.
//
// A file list shows the files of one folder that match its mask: masks are
// ";"-separated patterns such as "*_IUP.DWL;*.IUP", matched without regard to
// case (as the controller tools' files have always been named in any case),
// and names are sorted without regard to case. The folder list shows the
// folders above and below the current one.
#include <QListWidget>
#include <QString>
#include <QStringList>

namespace k32 {

class FileListBox : public QListWidget {
    Q_OBJECT
public:
    FileListBox(const QString& objectName, const QString& mask, const QString& accessibleName,
                QWidget* parent = nullptr);
    void SetMask(const QString& mask);
    QString Mask() const { return mask_; }
    // Shows the matching files of folder; false when it cannot be read.
    bool SetDirectory(const QString& folder);
    QString Directory() const { return folder_; }
    // Names of the listed files, in list order.
    QStringList FileNames() const;
    // Full paths of the selected files, in list order.
    QStringList SelectedPaths() const;
    // Greyed (silver) or white: kept as the program's own state, never read
    // back from a colour.
    void SetGreyed(bool greyed);
    bool Greyed() const { return greyed_; }

private:
    QString mask_;
    QString folder_;
    bool greyed_ = false;
};

// The matching names of a folder, sorted without regard to case.
QStringList MatchingFiles(const QString& folder, const QString& mask);

class DirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirectoryListBox(QWidget* parent = nullptr);
    bool SetDirectory(const QString& folder);
    QString Directory() const { return folder_; }

signals:
    void DirectoryChanged(const QString& folder);

private:
    void Refill();
    QString folder_;
};

} // namespace k32
