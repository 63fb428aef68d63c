#include "audio/AudioModuleAdapter.h"

#include "foundation/EConfig.h"
#include "settings/SettingsKeys.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <thread>

using Foundation::EString;
using Foundation::EStringList;

namespace Player {

namespace {

constexpr uint32_t SourceFlags = KA_STREAM_DECODE | KA_STREAM_STATUS;
constexpr uint32_t OutputFlags = KA_STREAM_AUTOFREE | 0x400000u;
// How far an output that stopped pulling (a device unplugged) may fall
// behind the others before it skips ahead.
constexpr uint32_t MaxOutputLagSeconds = 4;

// Every accepted address prefix; icy and icyx are plain HTTP underneath.
constexpr const char16_t* StreamPrefixes[] = {u"http://", u"https://", u"icy://",
                                              u"icyx://", u"mms://",   u"rtsp://"};

bool isStreamAddress(const EString& address) {
    for (const char16_t* prefix : StreamPrefixes) {
        if (address.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

} // namespace

AudioModuleAdapter::AudioModuleAdapter(std::unique_ptr<Audio::AudioLibrary> audioLibrary,
                                       StreamMeta& streamMeta, const SharedSettings* sharedSettings)
    : library(std::move(audioLibrary)), meta(streamMeta), settings(sharedSettings), buffer(*this) {}

AudioModuleAdapter::~AudioModuleAdapter() {
    if (audio != nullptr) {
        // An owner that skipped shutdown must not leave the module calling us.
        stop();
        audio->setDevice(0);
        audio->free();
    }
    tagReader.reset();
    library->unload();
}

// ---------------------------------------------------------------- set-up

bool AudioModuleAdapter::initialize() {
    if (audio == nullptr) {
        if (!library->load()) {
            errorKind = ErrorLibrary;
            return false;
        }
        audio = &library->api();
    }
    if (audio->init(0, 44100, 0) == 0 && audio->errorGetCode() != KA_ERROR_ALREADY) {
        return false;
    }
    audio->setConfig(KA_CONFIG_NET_PLAYLIST, 1);
    emitAction(Action{ActionInitialized, EString()});
    return true;
}

void AudioModuleAdapter::shutdown() {
    if (audio != nullptr && errorKind != ErrorLibrary) {
        stop();
        audio->setDevice(0);
        audio->free();
    }
    emitAction(Action{ActionShutDown, EString()});
}

void AudioModuleAdapter::setUserAgent(const EString& userAgent) {
    userAgentText = userAgent.ansi().substr(0, 127);
    if (audio != nullptr) {
        audio->setConfigPtr(KA_CONFIG_NET_AGENT, userAgentText.c_str());
    }
}

void AudioModuleAdapter::setProxy(const EString& hostColonPort) {
    proxyText = hostColonPort.ansi().substr(0, 1023);
    if (audio != nullptr) {
        audio->setConfigPtr(KA_CONFIG_NET_PROXY, proxyText.empty() ? nullptr : proxyText.c_str());
    }
}

void AudioModuleAdapter::setNetBufferLength(int milliseconds) {
    if (audio != nullptr) {
        audio->setConfig(KA_CONFIG_NET_BUFFER, static_cast<uint32_t>(std::max(milliseconds, 0)));
    }
}

// ---------------------------------------------------------------- devices

std::vector<int> AudioModuleAdapter::parseDeviceList(const EString& text) {
    std::vector<int> numbers;
    for (const EString& token : text.split(u" (,)")) {
        const std::string digits = token.utf8();
        char* end = nullptr;
        const long value = std::strtol(digits.c_str(), &end, 10);
        // Text that is not a number, or one out of range, names no device.
        const bool numeric = end != digits.c_str() && *end == '\0';
        numbers.push_back(numeric && value > 0 && value < 0x10000 ? static_cast<int>(value) : 0);
    }
    return numbers;
}

Player::OutputDeviceList AudioModuleAdapter::listDevices(const Audio::AudioFunctions& audio) {
    Player::OutputDeviceList devices;
    ka_device_info info{};
    for (int number = 1; audio.getDeviceInfo(number, &info) != 0; ++number) {
        const EString name(info.name != nullptr ? info.name : "");
        if (name.findNoCase(u"Bluetooth") == EString::npos &&
            name.findNoCase(u"Emulated") == EString::npos) {
            devices.push_back({number, name});
        }
    }
    return devices;
}

Player::OutputDeviceList AudioModuleAdapter::getDevices() {
    return audio != nullptr ? listDevices(*audio) : Player::OutputDeviceList();
}

void AudioModuleAdapter::setPlayDevices(const EString& devices) {
    deviceListText = devices;
    deviceListText.trim(u" ,");
}

void AudioModuleAdapter::setUpDevices() {
    if (source != 0) {
        return;
    }
    std::lock_guard guard(deviceLock);
    readerCount = 0;
    for (OutputDevice& output : outputs) {
        output.reader = -1;
        output.enabled = false;
        output.started = false;
    }
    ka_device_info info{};
    for (const int number : parseDeviceList(deviceListText)) {
        if (number == 0 || audio->getDeviceInfo(number, &info) == 0) {
            continue;
        }
        if (readerCount == Audio::PullBuffer::maxReaders) {
            break; // the shared buffer keeps no more positions
        }
        const bool ok = audio->init(number, 44100, 0) != 0;
        const int code = ok ? KA_OK : audio->errorGetCode();
        if (code == KA_ERROR_MEM || code == KA_ERROR_DRIVER || code == KA_ERROR_FORMAT ||
            code == KA_ERROR_DEVICE || code == KA_ERROR_UNKNOWN) {
            continue;
        }
        OutputDevice* existing = nullptr;
        if (code == KA_ERROR_ALREADY) {
            for (OutputDevice& output : outputs) {
                if (output.device == number) {
                    existing = &output;
                }
            }
        }
        if (existing != nullptr) {
            existing->enabled = true;
            if (existing->reader == -1) {
                existing->reader = readerCount++;
            }
        } else {
            outputs.push_back({number, readerCount++, true, false, 0});
        }
    }
    buffer.setReaderCount(readerCount);
}

void AudioModuleAdapter::releaseDevices() {
    if (source != 0) {
        return;
    }
    std::lock_guard guard(deviceLock);
    while (!outputs.empty()) {
        audio->setDevice(outputs.back().device);
        audio->free();
        outputs.pop_back();
    }
    readerCount = 0;
}

// ---------------------------------------------------------------- opening

Foundation::FailureDetail AudioModuleAdapter::localFileDetail(const EString& address) {
    EString path = address;
    if (path.length() >= 7 && path.substr(0, 7).compareNoCase(u"file://") == 0) {
        path = path.substr(7);
    } else if (path.find(u"://") != EString::npos) {
        return {}; // an address of a scheme we do not play
    }
    if (path.isEmpty()) {
        return {};
    }
    struct stat info {};
    // File names are UTF-8 on this platform whatever the locale says.
    if (::stat(path.utf8().c_str(), &info) == 0) {
        return {}; // there, but not something we play
    }
    return Foundation::systemFailureDetail(errno);
}

void AudioModuleAdapter::setErrorDetail(Foundation::FailureDetail detail) {
    std::lock_guard guard(errorDetailLock);
    errorDetail = std::move(detail);
}

bool AudioModuleAdapter::openAddress(const EString& address) {
    std::lock_guard guard(adapterLock);
    lastLibraryError = 0;
    setErrorDetail({});
    if (!isStreamAddress(address)) {
        errorKind = ErrorNotStream;
        setErrorDetail(localFileDetail(address));
        return false;
    }
    EString url = address;
    if (url.startsWith(u"icy://")) {
        url = EString(u"http://") + url.substr(6);
    } else if (url.startsWith(u"icyx://")) {
        url = EString(u"http://") + url.substr(7);
    }
    const uint32_t handle = audio->streamCreateUrl(url.ansi().c_str(), 0, SourceFlags,
                                                   &AudioModuleAdapter::downloadProc, this);
    if (handle == 0) {
        lastLibraryError = audio->errorGetCode();
        errorKind = ErrorLibraryCode;
        ka_error_detail detail{};
        if (audio->errorGetDetail != nullptr && audio->errorGetDetail(&detail) != 0 &&
            detail.cause > 0 && detail.cause <= Foundation::FailureDetail::lastCause) {
            setErrorDetail({static_cast<Foundation::FailureDetail::Cause>(detail.cause),
                            detail.status, detail.text != nullptr ? detail.text : ""});
        }
        return false;
    }
    source = handle;
    return true;
}

OpenResult AudioModuleAdapter::open(const EString& address, const Foundation::CancelToken& cancel) {
    if (address.isEmpty()) {
        return OpenFailed;
    }
    if (audio == nullptr || source != 0) {
        return OpenCritical;
    }
    // A stream that ended by itself leaves its outputs stopped but open:
    // each reconnect would hold one more device, and a driver with a single
    // device refuses the next, leaving the new stream without sound or end.
    stopOutputs();
    setUpDevices();
    {
        std::lock_guard guard(deviceLock);
        if (outputs.empty()) {
            errorKind = ErrorNoDevice;
            return OpenCritical;
        }
    }
    meta.setCurrentSource(address);
    emitAction(Action{ActionConnecting, address});
    setState(StateConnecting);

    // Registered once the state is StateConnecting, so that a cancel made
    // earlier is seen as a stop while connecting as well; dropped before the
    // state lock is taken below (the callback takes it).
    std::optional<Foundation::CancelToken::Callback> onCancel(
        cancel.onCancel([this] { cancelOpen(); }));
    const bool opened = !cancel.cancelled() && openAddress(address);
    onCancel.reset();
    bool stopRequested = false;
    {
        std::lock_guard guard(stateGuard());
        stopRequested = getState() == StateStopping;
        if (!opened || stopRequested) {
            setState(StateStopped);
        }
    }
    if (!opened) {
        if (stopRequested) {
            // The stop cancelled the open: no error, and the devices are
            // released as by any stop.
            releaseDevices();
            return OpenStopped;
        }
        return openResultOf(lastLibraryError);
    }
    if (stopRequested) {
        const uint32_t handle = source.exchange(0);
        audio->channelStop(handle);
        audio->streamFree(handle);
        releaseDevices();
        return OpenStopped;
    }
    startPlayback();
    return OpenPlaying;
}

OpenResult AudioModuleAdapter::openResultOf(int code) {
    switch (code) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
    case 14:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 29:
    case 32:
    case 34:
    case 37:
    case 38:
    case 39:
    case 42:
        return OpenCritical;
    case 40:
    case -1:
        return OpenRetry;
    case 2:
    case 6:
    case 25:
    case 27:
    case 31:
    case 33:
    case 41:
        return OpenBadSource;
    case KA_ERROR_PLAYLIST:
        return OpenPlaylist;
    default:
        return OpenFailed;
    }
}

void AudioModuleAdapter::startPlayback() {
    const uint32_t handle = source;
    {
        std::lock_guard guard(adapterLock);
        tagReader = std::make_unique<Audio::TagReader>(*audio, meta);
        tagReader->refresh(handle);
    }
    ka_channel_info info{};
    audio->channelGetInfo(handle, &info);
    meta.setFormat(static_cast<int>(info.freq), static_cast<int>(info.chans));
    uint32_t metaSyncType = KA_SYNC_MIXTIME | KA_SYNC_META;
    if (info.ctype == KA_CTYPE_OGG || info.ctype == KA_CTYPE_OPUS) {
        metaSyncType = KA_SYNC_MIXTIME | KA_SYNC_OGG_CHANGE;
    } else if (info.ctype == KA_CTYPE_WMA) {
        metaSyncType = KA_SYNC_MIXTIME | KA_SYNC_WMA_CHANGE;
    }
    audio->channelSetSync(handle, metaSyncType, 0, &AudioModuleAdapter::metaSync, this);
    createOutputs(info.freq, info.chans);
    meta.streamStarted();
    // An output whose first pulls found the source still filling stalled
    // before its stall sync was set or while the state was not yet Playing;
    // that stall is told here, and its resume comes through the sync.
    std::lock_guard stateHeld(stateGuard());
    setState(StatePlaying);
    if (syncChannel != 0 && audio->channelIsActive(syncChannel) == KA_ACTIVE_STALLED) {
        setState(StateBuffering);
    }
}

void AudioModuleAdapter::createOutputs(uint32_t rate, uint32_t channels) {
    buffer.clear();
    buffer.setMaxLag(rate * std::max<uint32_t>(channels, 1) * 2 * MaxOutputLagSeconds);
    uint32_t last = 0;
    {
        std::lock_guard guard(deviceLock);
        for (OutputDevice& output : outputs) {
            if (!output.enabled || output.reader < 0) {
                continue;
            }
            audio->setDevice(output.device);
            output.stream =
                audio->streamCreate(rate, channels, OutputFlags, &AudioModuleAdapter::pullProc,
                                    buffer.readerTag(output.reader));
            if (output.stream != 0) {
                last = output.stream;
                audio->channelSetAttribute(output.stream, KA_ATTRIB_VOL,
                                           static_cast<float>(volume));
                audio->channelPlay(output.stream, 0);
                output.started = true;
            }
        }
    }
    syncChannel = last;
    if (last != 0) {
        {
            std::lock_guard watcherGuard(watcherLock);
            levelChannel = last;
            registerLevelWatcher();
        }
        endSyncHandle =
            audio->channelSetSync(last, KA_SYNC_END, 0, &AudioModuleAdapter::endSync, this);
        stallSyncHandle =
            audio->channelSetSync(last, KA_SYNC_STALL, 0, &AudioModuleAdapter::stallSync, this);
    }
}

// ---------------------------------------------------------------- stopping

bool AudioModuleAdapter::fadeOutWanted() {
    return settings != nullptr && settings->getBool(Keys::FadeOut);
}

void AudioModuleAdapter::fadeOut() {
    float level = 0;
    {
        std::lock_guard guard(deviceLock);
        level = static_cast<float>(volume);
    }
    while (level > 0.05f) {
        {
            std::lock_guard guard(deviceLock);
            for (const OutputDevice& output : outputs) {
                if (output.enabled && output.reader >= 0) {
                    audio->channelSetAttribute(output.stream, KA_ATTRIB_VOL, level);
                }
            }
        }
        level = level * 0.95f;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<int>((1.0f - level) * 10.0f)));
    }
}

void AudioModuleAdapter::stopOutputs() {
    const uint32_t last = syncChannel.exchange(0);
    {
        // Before the output goes: a watcher replaced from now on is told
        // nothing more by it.
        std::lock_guard watcherGuard(watcherLock);
        if (levelProcSet) {
            audio->channelSetLevelProc(levelChannel, 0, nullptr, nullptr);
        }
        levelChannel = 0;
        levelProcSet = false;
    }
    if (last != 0) {
        audio->channelRemoveSync(last, stallSyncHandle);
        audio->channelRemoveSync(last, endSyncHandle);
    }
    endSyncHandle = 0;
    stallSyncHandle = 0;
    std::vector<uint32_t> streams;
    {
        std::lock_guard guard(deviceLock);
        for (OutputDevice& output : outputs) {
            audio->setDevice(output.device);
            audio->stop();
            if (output.enabled && output.started) {
                streams.push_back(output.stream);
                output.started = false;
            }
        }
    }
    // Freeing waits for each output's thread, which may be inside a pull.
    for (const uint32_t stream : streams) {
        audio->channelStop(stream);
        audio->streamFree(stream);
    }
}

void AudioModuleAdapter::cancelOpen() {
    std::lock_guard guard(stateGuard());
    if (getState() == StateConnecting) {
        setState(StateStopping);
        // The open under way gives up at once instead of waiting for the server.
        audio->cancelOpens();
    }
}

void AudioModuleAdapter::stop() {
    if (audio == nullptr) {
        if (errorKind != ErrorLibrary) {
            errorKind = ErrorNone;
        }
        return;
    }
    {
        std::lock_guard guard(stateGuard());
        const PlayerState current = getState();
        if (current == StateStopping) {
            return;
        }
        if (current == StateConnecting) {
            setState(StateStopping);
            // The open under way gives up at once instead of waiting for the server.
            audio->cancelOpens();
            return;
        }
    }
    if (source != 0) {
        emitAction(Action{ActionStopped, EString()});
        if (fadeOutWanted()) {
            fadeOut();
        }
        stopOutputs();
        const uint32_t handle = source.exchange(0);
        audio->channelStop(handle);
        audio->streamFree(handle);
        setState(StateStopped);
        releaseDevices();
    } else if (syncChannel != 0) {
        // The stream ended by itself: its outputs are gone, the devices stay set up.
        stopOutputs();
    }
    if (errorKind != ErrorLibrary) {
        errorKind = ErrorNone;
    }
    setErrorDetail({});
}

// ---------------------------------------------------------------- getters

Foundation::FailureDetail AudioModuleAdapter::getErrorDetail() {
    std::lock_guard guard(errorDetailLock);
    return errorDetail;
}

EString AudioModuleAdapter::getErrorText() {
    switch (errorKind.load()) {
    case ErrorLibrary:
        return EString(u"Could not load ") + EString::fromUtf8(Audio::AudioModule::fileName) + u".";
    case ErrorNoDevice:
        return u"No soundcard configured.";
    case ErrorNotStream:
        return u"Target is not recognized as a valid stream.";
    case ErrorLibraryCode:
        return libraryErrorText(lastLibraryError);
    default:
        return u"No error";
    }
}

EString AudioModuleAdapter::libraryErrorText(int code) {
    switch (code) {
    case 1:
        return u"Memory error";
    case 2:
        return u"Can't open the file";
    case 3:
        return u"Can't find a free/valid driver";
    case 4:
        return u"The sample buffer was lost";
    case 5:
        return u"Invalid handle";
    case 6:
        return u"Unsupported sample format";
    case 7:
        return u"Invalid playback position";
    case 8:
        return u"BASS_Init has not been successfully called";
    case 9:
        return u"BASS_Start has not been successfully called";
    case 14:
        return u"Already initialized/paused/whatever";
    case 18:
        return u"Can't get a free channel";
    case 19:
        return u"An illegal type was specified";
    case 20:
        return u"An illegal parameter was specified";
    case 21:
        return u"No 3D support";
    case 22:
        return u"No EAX support";
    case 23:
        return u"Illegal device number";
    case 24:
        return u"Not playing";
    case 25:
        return u"Illegal sample rate";
    case 27:
        return u"The stream is not a file stream";
    case 29:
        return u"No hardware voices available";
    case 31:
        return u"The MOD music has no sequence data";
    case 32:
        return u"No internet connection could be opened";
    case 33:
        return u"Couldn't create the file";
    case 34:
        return u"Effects are not available";
    case 37:
        return u"Requested data is not available";
    case 38:
        return u"The channel is a \"decoding channel\"";
    case 39:
        return u"A sufficient DirectX version is not installed";
    case 40:
        return u"Connection timeout";
    case 41:
        return u"The answer is not audio (unsupported file format)";
    case 42:
        return u"Unavailable speaker";
    case -1:
        return u"Some other mystery error";
    case KA_ERROR_PLAYLIST:
        return u"The address serves a playlist";
    default:
        return u"No error";
    }
}

void AudioModuleAdapter::setVolume(double newVolume) {
    std::lock_guard guard(deviceLock);
    volume = newVolume;
    if (audio == nullptr || source == 0) {
        return;
    }
    for (const OutputDevice& output : outputs) {
        if (output.enabled && output.started) {
            audio->channelSetAttribute(output.stream, KA_ATTRIB_VOL, static_cast<float>(volume));
        }
    }
}

double AudioModuleAdapter::getVolume() {
    std::lock_guard guard(deviceLock);
    return volume;
}

int AudioModuleAdapter::getLevel() {
    if (audio == nullptr) {
        return 0;
    }
    const uint32_t level = audio->channelGetLevel(syncChannel);
    return level == 0xFFFFFFFFu ? 0 : static_cast<int>(level);
}

void AudioModuleAdapter::setLevelWatcher(LevelWatcher* watcher, int step) {
    std::lock_guard watcherGuard(watcherLock);
    levelWatcher = watcher;
    levelStep = step;
    // Registered again even when only the watcher changed: the module's
    // call returns once no notice is running, so the replaced watcher is
    // not in use any more.
    registerLevelWatcher();
}

void AudioModuleAdapter::registerLevelWatcher() {
    if (levelChannel == 0 || audio == nullptr || audio->channelSetLevelProc == nullptr) {
        return;
    }
    LevelWatcher* const watcher = levelWatcher.load();
    if (watcher == nullptr && !levelProcSet) {
        return;
    }
    audio->channelSetLevelProc(levelChannel, static_cast<uint32_t>(std::max(levelStep, 1)),
                               watcher != nullptr ? &AudioModuleAdapter::levelProc : nullptr,
                               watcher != nullptr ? this : nullptr);
    levelProcSet = watcher != nullptr;
}

void AudioModuleAdapter::levelProc(uint32_t, void* user) {
    // The device thread: the module stored the level before it called.
    if (LevelWatcher* watcher = static_cast<AudioModuleAdapter*>(user)->levelWatcher.load()) {
        watcher->levelMoved();
    }
}

double AudioModuleAdapter::getProgress() {
    const uint32_t handle = source;
    if (audio == nullptr || handle == 0) {
        return -1;
    }
    const uint64_t length = audio->channelGetLength(handle, 0);
    const uint64_t position = audio->channelGetPosition(handle, 0);
    if (length == 0 || length == ~uint64_t{0}) {
        return -1;
    }
    return static_cast<double>(position * 100 / length);
}

bool AudioModuleAdapter::isBlockStream() {
    ka_channel_info info{};
    const uint32_t handle = source;
    return audio != nullptr && handle != 0 && audio->channelGetInfo(handle, &info) != 0 &&
           (info.flags & KA_STREAM_BLOCK) != 0;
}

// ---------------------------------------------------------------- data path

bool AudioModuleAdapter::hasSource() {
    return source != 0;
}

uint32_t AudioModuleAdapter::readDecoded(void* data, uint32_t bytes) {
    const uint32_t got = audio->channelGetData(source, data, bytes);
    if (got == 0xFFFFFFFFu) {
        static_cast<void>(audio->errorGetCode());
    }
    return got;
}

int AudioModuleAdapter::deliverDecoded(void* data, int bytes) {
    for (StreamParser* parser : streamParsers) {
        parser->parseDecoded(data, bytes);
    }
    int kept = bytes;
    for (StreamDSP* dsp : streamDSPs) {
        kept = dsp->process(data, kept);
    }
    return kept;
}

bool AudioModuleAdapter::sourceActive() {
    return audio->channelIsActive(source) != KA_ACTIVE_STOPPED;
}

uint32_t AudioModuleAdapter::pullProc(uint32_t, void* out, uint32_t length, void* user) {
    return Audio::PullBuffer::pullTagged(user, out, length);
}

void AudioModuleAdapter::downloadProc(const void* data, uint32_t length, void* user) {
    if (data == nullptr) {
        return;
    }
    auto* self = static_cast<AudioModuleAdapter*>(user);
    for (StreamParser* parser : self->streamParsers) {
        parser->parseStream(data, static_cast<int>(length));
    }
}

void AudioModuleAdapter::metaSync(uint32_t, uint32_t channel, uint32_t, void* user) {
    auto* self = static_cast<AudioModuleAdapter*>(user);
    std::lock_guard guard(self->adapterLock);
    if (self->tagReader != nullptr) {
        self->tagReader->refresh(channel);
    }
}

void AudioModuleAdapter::stallSync(uint32_t, uint32_t, uint32_t data, void* user) {
    auto* self = static_cast<AudioModuleAdapter*>(user);
    std::lock_guard guard(self->adapterLock);
    // Checked and changed under the state lock: a stop that clears the source
    // and sets StateStopped in between must not be followed by a stale stall.
    std::lock_guard stateHeld(self->stateGuard());
    const PlayerState current = self->getState();
    // A stall reported by an output of a stream already stopped changes nothing.
    if (self->source != 0 && (current == StatePlaying || current == StateBuffering)) {
        self->setState(data == 0 ? StateBuffering : StatePlaying);
    }
}

void AudioModuleAdapter::endSync(uint32_t, uint32_t, uint32_t, void* user) {
    auto* self = static_cast<AudioModuleAdapter*>(user);
    uint32_t handle = 0;
    {
        std::lock_guard guard(self->adapterLock);
        handle = self->source.exchange(0);
    }
    if (handle == 0) {
        return;
    }
    // Freeing joins the source's threads, and its network thread may be in
    // the metadata handler waiting for the adapter lock: free outside it.
    self->audio->streamFree(handle);
    self->setState(StateStopped);
}

} // namespace Player
