#pragma once
#include <QString>

#include <functional>

class QWidget;

// The file dialogs of the commands that read or write a file the user names
// (snapshot Load and Save, Export, Log), and the output folder of Save. Tests hand in their own chooser.
struct FileChoice {
    bool save = false;     // a Save dialog (asks before replacing a file), else Open
    QString filter;        // e.g. ".QuarvOST Files (*.OSTQRV)"
    QString defaultSuffix; // added when the name has none
    bool folder = false;   // a folder to write into (Save), not a file
    QString fileName;      // the name offered at first (a Save dialog); empty: none
};
// A Save dialog for one file of a type.
inline FileChoice SaveFileChoice(QString filter, QString defaultSuffix) {
    FileChoice choice;
    choice.save = true;
    choice.filter = std::move(filter);
    choice.defaultSuffix = std::move(defaultSuffix);
    return choice;
}
// The chosen path, or empty when the user cancelled.
using FileChooser = std::function<QString(QWidget* owner, const FileChoice& choice)>;

// The platform's file dialog.
QString ChooseFileWithDialog(QWidget* owner, const FileChoice& choice);
