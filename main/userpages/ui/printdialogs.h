#pragma once
// The small dialogs of the user page window.

#include <QString>

class QWidget;

// The "Save UserPage as" dialog; returns the chosen path, empty on Cancel.
QString AskUserPageSaveName(QWidget *parent, const QString &title, const QString &file, const QString &folder);
