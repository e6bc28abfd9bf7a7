// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Test of the local page set and the pictures (tst_pages.cpp).

#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebEnginePage>

class QWebEngineProfile;

// A web page that keeps each JavaScript alert text in alerts instead of showing a dialog, so a
// test can read what a page's script reported.
class RecordingPage : public QWebEnginePage
{
public:
    explicit RecordingPage(QWebEngineProfile *profile) : QWebEnginePage(profile) {}
    QStringList alerts;

protected:
    // Alerts are appended in the order the page raised them, and the origin URL is ignored.
    void javaScriptAlert(const QUrl &, const QString &msg) override { alerts << msg; }
};

class TestPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void zipHoldsEveryPage_data();
    void zipHoldsEveryPage();
    void zipHoldsOnlyReport();
    void referencedFilesExist();
    void pictures_data();
    void pictures();
    void buttonStatesDiffer();
    void reportTemplate();
    void reportFunctions();
    void placeholders_data();
    void placeholders();
    void noticeLinks_data();
    void noticeLinks();
    void statusPages();
    void errorPageRetriesFailedAddress();

private:
    // The path is built under the report folder of the temporary directory, so "index.html"
    // becomes the directory path followed by "/report/index.html".
    QString pagePath(const QString &name) const { return m_dir.path() + QStringLiteral("/report/") + name; }
    bool load(RecordingPage &page, const QUrl &url);
    QVariant eval(RecordingPage &page, const QString &js);
    QJsonArray calls(RecordingPage &page);

    // QTemporaryDir removes this directory and its contents when the test object is destroyed,
    // because auto-removal is on by default.
    QTemporaryDir m_dir;
    QStringList m_entries;
    // Null until it is assigned; the pages the tests build are created on this profile.
    QWebEngineProfile *m_profile = nullptr;
};

