/*
 * Keeps the workspace settings and the recent file list in one INI file, reached through QSettings
 * with a custom format. Loading and storing open the file at m_path anew, so the calls share no
 * state beyond the file itself. Loading the settings falls back to the defaults value by value and
 * then has checkWorkspaceSettings repair the result; storing creates the folder first, syncs and
 * reports whether QSettings met an error. Reader and writer must agree on how group and key form a
 * map key, or stored values are not found again.
 */
#include "kelforgedoc/SettingsProfile.h"

#include <QIODevice>
#include <QSettings>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kelforgedoc/WorkspaceSettingsCheck.h"

namespace kel::forge::doc {

namespace {

const QString kGroup = QStringLiteral("Settings");
const QString kRecentGroup = QStringLiteral("Recent File List");

// QSettings' own INI format escapes the blanks of key names ("Simulator%20width"); the
// profile keeps them as they are named, so that the file reads as its value names.
bool readPlainIni(QIODevice& device, QSettings::SettingsMap& map) {
    QString group;
    while (!device.atEnd()) {
        const QString line = QString::fromUtf8(device.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2).trimmed();
            // QSettings names ungrouped keys without a prefix, while the writer puts them under
            // [General], so that header is undone here.
            if (group == QStringLiteral("General")) group.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // A line without an equals sign, or with nothing before it, is skipped. Only the first
        // sign splits, so "a=b=c" gives key "a" and value "b=c".
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Values go in as text, and a key met twice keeps its last value.
        map.insert(group.isEmpty() ? key : group + u'/' + key, value);
    }
    // Lines that don't parse are dropped, not reported, so a damaged profile still yields its
    // other values.
    return true;
}

bool writePlainIni(QIODevice& device, const QSettings::SettingsMap& map) {
    // Keys without a group first, under [General], then each group in key order.
    QMap<QString, QList<QPair<QString, QString>>> groups;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // Only the first slash parts the group from the key: "A/B/C" is written as B/C under [A],
        // and the reader joins it back to the same map key.
        const qsizetype slash = it.key().indexOf(u'/');
        const QString group = slash < 0 ? QStringLiteral("General") : it.key().left(slash);
        const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        groups[group].append({key, it.value().toString()});
    }
    QByteArray text;
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        if (!text.isEmpty()) text += '\n';
        text += '[' + it.key().toUtf8() + "]\n";
        for (const auto& [key, value] : it.value()) text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    // A short write gives false, which QSettings turns into an error status for the storing
    // methods to return.
    return device.write(text) == text.size();
}

QSettings::Format plainIniFormat() {
    // The static makes the registration happen once; a repeated registerFormat would take another
    // of QSettings' limited custom formats.
    static const QSettings::Format format = QSettings::registerFormat("ini", readPlainIni, writePlainIni);
    return format;
}

int readInt(const QSettings& settings, const char* name, int fallback) {
    bool ok = false;
    // A missing key reads as an empty text, which toInt rejects, so absent and malformed numbers
    // both take the fallback.
    const int value = settings.value(kGroup + u'/' + QString::fromUtf8(name)).toString().toInt(&ok);
    return ok ? value : fallback;
}

bool prepareFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    return !error;
}

}  // namespace

std::string SettingsProfile::defaultPath() {
    std::filesystem::path base;
    // Only an absolute XDG_CONFIG_HOME counts; an empty or relative one is passed over for .config
    // under HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"))
        base = std::filesystem::path(home) / ".config";
    return (base / "Norvane" / "KSR" / "Kelforge.ini").string();
}

void SettingsProfile::load(KelWorkspaceSettings& settings) const {
    const QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    const KelWorkspaceSettings defaults;
    settings.bitmapEncoding = readInt(profile, "Bitmap encoding", defaults.bitmapEncoding);
    settings.simulatorWidth = readInt(profile, "Simulator width", defaults.simulatorWidth);
    settings.simulatorHeight = readInt(profile, "Simulator height", defaults.simulatorHeight);
    settings.charsPerLine = readInt(profile, "Chars per line", defaults.charsPerLine);
    settings.framesPerSecond = readInt(profile, "Frames per second", defaults.framesPerSecond);
    settings.clearImage = readInt(profile, "Clear Image", defaults.clearImage) != 0;
    settings.displayGridlines = readInt(profile, "Display gridlines", defaults.displayGridlines) != 0;
    settings.engineLibrary =
        profile
            .value(kGroup + QStringLiteral("/Vorsyn library"), QString::fromStdString(defaults.engineLibrary))
            .toString()
            .toStdString();
    settings.audioRate = readInt(profile, "Audio sampling rate", defaults.audioRate);
    settings.audioBlockSize = readInt(profile, "Audio block size", defaults.audioBlockSize);
    settings.showVersionDialog = readInt(profile, "Show Version Dialog", defaults.showVersionDialog) != 0;
    settings.majorVersion = readInt(profile, "Kel Major Version", defaults.majorVersion);
    settings.minorVersion = readInt(profile, "Kel Minor Version", defaults.minorVersion);
    // These two are not kept in the profile, so whatever the caller passed in is reset.
    settings.waveFormat = 0;
    settings.byteSwapAdpcm = false;
    // This must come before the rate rule below, because it may replace the version that rule
    // tests. If version 4 and 32000 Hz both come through the check, the rate then drops to 16000.
    checkWorkspaceSettings(settings);
    // Versions before 5 have no 32000 Hz audio.
    if (static_cast<unsigned>(settings.majorVersion) < 5 && settings.audioRate == 32000)
        settings.setAudioRate(16000);
}

bool SettingsProfile::store(const KelWorkspaceSettings& settings) const {
    if (!prepareFolder(m_path)) return false;
    QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    profile.beginGroup(kGroup);
    profile.setValue(QStringLiteral("Bitmap encoding"), settings.bitmapEncoding);
    profile.setValue(QStringLiteral("Simulator width"), settings.simulatorWidth);
    profile.setValue(QStringLiteral("Simulator height"), settings.simulatorHeight);
    profile.setValue(QStringLiteral("Chars per line"), settings.charsPerLine);
    profile.setValue(QStringLiteral("Frames per second"), settings.framesPerSecond);
    profile.setValue(QStringLiteral("Clear Image"), settings.clearImage ? 1 : 0);
    profile.setValue(QStringLiteral("Display gridlines"), settings.displayGridlines ? 1 : 0);
    profile.setValue(QStringLiteral("Show Version Dialog"), settings.showVersionDialog ? 1 : 0);
    profile.setValue(QStringLiteral("Vorsyn library"), QString::fromStdString(settings.engineLibrary));
    profile.setValue(QStringLiteral("Audio sampling rate"), settings.audioRate);
    profile.setValue(QStringLiteral("Audio block size"), settings.audioBlockSize);
    profile.setValue(QStringLiteral("Kel Major Version"), settings.majorVersion);
    profile.setValue(QStringLiteral("Kel Minor Version"), settings.minorVersion);
    profile.endGroup();
    // Without the sync the write would wait for the destructor, after the status had been read.
    profile.sync();
    return profile.status() == QSettings::NoError;
}

// Writes the one value and leaves the other stored settings as they are, even where the given
// settings differ from them.
bool SettingsProfile::storeShowVersionDialog(const KelWorkspaceSettings& settings) const {
    if (!prepareFolder(m_path)) return false;
    QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    profile.setValue(kGroup + QStringLiteral("/Show Version Dialog"), settings.showVersionDialog ? 1 : 0);
    profile.sync();
    return profile.status() == QSettings::NoError;
}

std::string SettingsProfile::text(const std::string& name) const {
    const QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    return profile.value(kGroup + u'/' + QString::fromStdString(name)).toString().toStdString();
}

std::vector<std::string> SettingsProfile::loadRecentFiles(std::size_t max) const {
    const QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    std::vector<std::string> paths;
    for (std::size_t i = 1; i <= max; ++i) {
        const QString path = profile.value(kRecentGroup + QStringLiteral("/File%1").arg(i)).toString();
        // Gaps in the numbering are passed over: File1 and File3 alone give two paths.
        if (!path.isEmpty()) paths.push_back(path.toStdString());
    }
    return paths;
}

bool SettingsProfile::storeRecentFiles(const std::vector<std::string>& paths) const {
    if (!prepareFolder(m_path)) return false;
    QSettings profile(QString::fromStdString(m_path), plainIniFormat());
    // The old group goes first; otherwise a list cut from five paths to three would leave File4
    // and File5 behind.
    profile.remove(kRecentGroup);
    profile.beginGroup(kRecentGroup);
    for (std::size_t i = 0; i < paths.size(); ++i)
        profile.setValue(QStringLiteral("File%1").arg(i + 1), QString::fromStdString(paths[i]));
    profile.endGroup();
    profile.sync();
    return profile.status() == QSettings::NoError;
}

}  // namespace kel::forge::doc
