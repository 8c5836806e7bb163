/*
 * Test doubles for the setup. ScriptedQuestions answers every copy question from its preset fields
 * and appends each folder or file it was asked about to a list. RecordingMessages keeps each
 * information and warning text in order, so a test can check what the installer asked and said.
 */
#pragma once

#include "setup/CopyQuestions.h"
#include "setup/SetupMessages.h"

#include <QStringList>

// Answers the copy's questions from fixed answers and records what was asked.
class ScriptedQuestions : public ktrsetup::CopyQuestions {
public:
    bool createFolder = true;
    Answer replace = Answer::Yes;
    int cancelAtFile = -1; // progress() reports a cancel before this file

    QStringList foldersAsked;
    QStringList replacesAsked;

    bool confirmCreateFolder(const QString& folder) override {
        foldersAsked.append(folder);
        return createFolder;
    }
    Answer confirmReplace(const QString& file) override {
        replacesAsked.append(file);
        return replace;
    }
    void begin(int) override {}
    // A false return is the cancel. The default -1 equals no count of files done, so the copy runs
    // to its end.
    bool progress(int filesDone, const QString&) override { return filesDone != cancelAtFile; }
    void end() override {}
};

class RecordingMessages : public ktrsetup::SetupMessages {
public:
    QStringList informations;
    QStringList warnings;
    void information(const QString& text) override { informations.append(text); }
    void warning(const QString& text) override { warnings.append(text); }
};
