/*
 * Drives zu end to end: it starts a private MIDI service and a peer on it, then zu on the shared X
 * display, and watches zu through captures of window regions, its frame log and the messages the
 * peer receives. Most waits poll a condition with waitUntil under answerLimit or a fixed limit,
 * and they report a gtest failure instead of throwing. The look, send and trigger helpers
 * dereference x, window, midi and peer, so startAll, or startMidi and startZu, must run first.
 * TearDown stops zu before it releases the X session, the peer and the service, and it keeps
 * evidence whenever the case failed.
 */
#include "zu_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace zutest {

// main sets this before any test runs; fixtures reach the display only through it.
XEnvironment* XEnvironment::instance = nullptr;

// Selects Jack when ZU_TEST_SERVICE is unset or holds anything other than exactly "Alsa".
Service defaultService() {
    const char* chosen = getenv("ZU_TEST_SERVICE");
    return chosen && std::string(chosen) == "Alsa" ? Service::Alsa : Service::Jack;
}

// Follows defaultService: under ALSA each parameterised case runs once, otherwise twice, first on
// Jack and then on PipeWire.
std::vector<Service> servicesUnderTest() {
    if (defaultService() == Service::Alsa) return {Service::Alsa};
    return {Service::Jack, Service::PipeWire};
}

const std::string& XEnvironment::display() {
    // Xvfb starts lazily on the first call and lasts until the environment's TearDown resets it,
    // so all tests in the process share one display.
    if (!server_) server_ = std::make_unique<XvfbServer>();
    return server_->display();
}

void ZuTest::TearDown() {
    Ending ending; // stopping what the case started may take the rest of its time
    if (HasFailure()) keepEvidence(); // while zu runs: its threads' stacks
    // Every scenario ends with a clean exit on SIGTERM, unless it ended zu itself.
    if (zu && zu->running()) {
        // SIGTERM goes out only while zu still runs, so a case that already quit zu goes straight
        // to the crash check.
        zu->process().signal(SIGTERM);
        // The wait is bounded by STOP_LIMIT (5 s); an exit in time must still carry status 0.
        if (zu->waitExit(STOP_LIMIT)) {
            expectEnded(0);
        } else {
            ADD_FAILURE() << "zu did not end on SIGTERM: it gets SIGKILL";
            // Evidence is gathered while the unresponsive process still exists.
            keepEvidence();
        }
    }
    if (zu && zu->crashed()) { // before the test looked
        // This catches a crash that the test body never checked; crashStacks puts the threads'
        // stacks into the failure text.
        ADD_FAILURE() << "zu ended by " << zu->process().describeEnd() << "\n" << zu->crashStacks();
        keepEvidence();
    }
    if (HasFailure() && zu) {
        // The output is printed only for failed cases, and before zu.reset(), while the ZuApp
        // still holds it.
        std::cerr << "zu stdout:\n" << zu->output() << "\nzu stderr:\n" << zu->errors() << "\n";
    }
    // Order matters: zu goes first, then the X session, then the peer; midi is stopped but not
    // reset, so subclasses can still reach it.
    zu.reset();
    x.reset();
    peer.reset();
    if (midi) {
        // When stop() returns false, the service is reported as having needed SIGKILL.
        EXPECT_TRUE(midi->stop()) << serviceName(service) << " needed SIGKILL";
    }
}

void ZuTest::keepEvidence() {
    // The free zutest::keepEvidence gathers the common files and names the directory; this method
    // adds the service's side.
    std::filesystem::path dir = zutest::keepEvidence();
    if (midi) {
        // The ALSA sequencer has no daemon's log to keep: a listing of its ports, made now.
        std::error_code ignored;
        // Only the ALSA listing is copied into the directory, and copy errors land in ignored
        // rather than throwing; every service's log tail goes to stderr.
        if (service == Service::Alsa)
            std::filesystem::copy_file(midi->logPath(), dir / "service.log",
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        std::cerr << "the service's log ends:\n" << tailOfFile(midi->logPath());
    }
    std::cerr << "zu's output, frame log and stacks and the servers' and peer's logs are kept in "
              << dir.string() << "\n";
}

Environment ZuTest::zuEnvironment() {
    // Starts from the test process's own environment and overrides DISPLAY, so zu draws on the
    // shared Xvfb.
    Environment env = Environment::current();
    env.set("DISPLAY", XEnvironment::instance->display());
    if (midi) return midi->clientEnvironment(env);
    // No service of ours: a name that none answers to, so zu finds no MIDI at all.
    return withoutService(service, env);
}

void ZuTest::startMidi() {
    // The peer gets the service's client environment so that it joins the same private service;
    // startMidi must come before startZu for zuEnvironment to include it.
    midi = startService(service, MidiService::uniqueName());
    peer = std::make_unique<PeerProcess>(ZU_MIDI_PEER, midi->clientEnvironment());
}

std::string ZuTest::peerPort(const std::string& shortName) {
    // Needs startMidi first; looks up a port of the client named zu-peer.
    return midi->portOf("zu-peer", shortName);
}

bool ZuTest::waitForFirstFrame() {
    // SDL replaces the first window when it sets up the renderer, so the window
    // is looked up again until one shows zu's background colour. Keys typed before
    // zu ended its first frame can be lost on a slow machine: the frame log tells.
    const std::string frameLog = frameLogPath();
    return waitUntil(
        [&] {
            // A non-empty frame log counts as proof that zu ended at least one frame.
            if (readFile(frameLog).empty()) return false;
            Window w = x->findWindow("zu", zu->process().pid());
            if (!w) return false;
            Snapshot s = x->capture(w, BACKGROUND.x, BACKGROUND.y, 1, 1);
            // The 1x1 capture is at BACKGROUND; an empty snapshot or any other colour means the
            // renderer's window is not up yet.
            if (s.empty() || s.at(0, 0) != Rgb{16, 16, 16}) return false;
            // window is replaced here, because the one startZu found may be the window that SDL
            // swapped out.
            window = w;
            return true;
        },
        START_LIMIT, Millis(50));
}

std::string ZuTest::zuBinary() {
    const char* other = getenv("ZU_E2E_BINARY");
    // An empty ZU_E2E_BINARY counts as unset and falls back to the ZU_BINARY macro.
    return other && *other ? other : ZU_BINARY;
}

// Virtual so that subclasses can change how zu runs; env is rebuilt on each call, and frameLogPath
// relies on that to read ZU_FRAME_LOG.
ZuOptions ZuTest::zuOptions() {
    ZuOptions o;
    o.binary = zuBinary();
    o.assetsDir = ZU_ASSETS;
    o.env = zuEnvironment();
    return o;
}

void ZuTest::startZu(bool withFont) {
    // The X session is created once and then reused whenever zu is started again.
    if (!x) x = std::make_unique<XSession>(XEnvironment::instance->display());
    ZuOptions o = zuOptions();
    o.withFont = withFont;
    zu = std::make_unique<ZuApp>(o);
    // Without the font, startZu returns right after launch and waits for nothing; the caller
    // checks how zu ends.
    if (!withFont) return;
    // Each ASSERT below ends startZu early, so callers wrap it in ASSERT_NO_FATAL_FAILURE, as
    // startAll does.
    window = x->waitForWindow("zu", START_LIMIT, zu->process().pid());
    ASSERT_NE(0u, window) << "no window titled zu; stdout:\n" << zu->output();
    if (midi && midi->running() && waitForPeer) {
        ASSERT_NO_FATAL_FAILURE(waitForPeerConnections());
    }
    ASSERT_TRUE(waitForFirstFrame()) << "zu painted nothing";
}

void ZuTest::waitForPeerConnections() {
    std::string in, out1;
    // One look at the graph per poll: every client that comes and goes is news to zu.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The graph is read once per poll, so both port names and both connections come from
            // the same snapshot.
            PortGraph g = midi->graph();
            in = g.portOf("zu-peer", "in");
            out1 = g.portOf("zu-peer", "out1");
            // zu's RtMidi output must reach the peer's in, and the peer's out1 must reach zu's
            // RtMidi input; the message says missing when in never appeared.
            return g.connected(in, "RtMidi Output Client:RtMidi Output") &&
                   g.connected(out1, "RtMidi Input Client:RtMidi Input");
        },
        START_LIMIT, Millis(100), "zu's connections to the peer"))
        << "zu did not connect to the peer's " << (in.empty() ? "missing " : "")
        << "ports; stdout:\n"
        << zu->output();
}

void ZuTest::startAll() {
    ASSERT_NO_FATAL_FAILURE(startMidi());
    ASSERT_NO_FATAL_FAILURE(startZu());
    // Runs only when neither start failed fatally; it parks the pointer on NEUTRAL so that no
    // widget is hovered.
    pointAtWindow();
}

// Polls every 30 ms up to answerLimit, and an empty capture never counts as a change. On timeout
// it still returns the last capture, so chained waits, as in dragUp, go on from what is on screen.
Snapshot ZuTest::waitForChange(Region r, const Snapshot& before, const char* what) {
    Snapshot now;
    bool changed = waitUntil(
        [&] {
            now = look(r);
            return !now.empty() && now != before;
        },
        answerLimit, Millis(30), what);
    EXPECT_TRUE(changed) << "the window never showed: " << what;
    return now;
}

void ZuTest::waitForLook(Region r, const Snapshot& wanted, const char* what) {
    EXPECT_TRUE(waitUntil([&] { return look(r) == wanted; }, answerLimit, Millis(30), what))
        << "the window never showed: " << what;
}

void ZuTest::toggleMode(const char* what) {
    // The dialog region is captured before m, so the wait compares against the state before the
    // toggle.
    Snapshot dialog = look(DIALOG_AREA);
    x->tapKey(XK_m);
    waitForChange(DIALOG_AREA, dialog, what);
}

void ZuTest::selectControl(At at, Region area, const char* what) {
    Snapshot before = look(area);
    clickAt(at);
    waitForChange(area, before, what);
    // The pointer goes back to NEUTRAL so that hovering the clicked control does not alter later
    // captures.
    pointAtWindow();
}

void ZuTest::sendUntil(const std::vector<unsigned char>& m, const std::function<bool()>& shown,
                       const char* what) {
    // Each outer round sends m once and gives shown up to 1 s, polled every 30 ms; the outer loop
    // retries with no pause until answerLimit runs out.
    bool done = waitUntil(
        [&] {
            send(1, m);
            return waitUntil(shown, Millis(1000), Millis(30), what);
        },
        answerLimit, Millis(0), what);
    EXPECT_TRUE(done) << "the window never showed " << what;
}

void ZuTest::sendUntilReceived(const std::vector<unsigned char>& m, size_t n, const char* what) {
    bool done = waitUntil(
        [&] {
            send(1, m);
            // Success means the peer's total count has reached n, which counts every message
            // received so far, not only answers to m.
            return peer->waitForCount(n, Millis(1000));
        },
        answerLimit, Millis(0));
    EXPECT_TRUE(done) << "expected " << n << " messages after " << what << ", got "
                      << peer->receivedCount();
}

void ZuTest::sendUntilShown(const std::vector<unsigned char>& m, Region area, const char* what) {
    // before is captured once, so any change in area since the first send counts as shown.
    Snapshot before = look(area);
    sendUntil(
        m, [&] { return look(area) != before; }, what);
}

void ZuTest::learnController(unsigned char cc) {
    // Status 176 is Control Change on the first channel, sent with value 64.
    sendUntilShown({176, cc, 64}, DIALOG_AREA, "the learned controller number");
}

void ZuTest::learnAndFollow(At at, Region area, unsigned char cc) {
    // normal is captured before learn mode so that the last wait can recognise the control's
    // unselected look.
    const Snapshot normal = look(area);
    toggleMode("the learn dialog");
    selectControl(at, area, "the selected control");
    learnController(cc);
    toggleMode("the learn dialog going away");
    // The learn task clears the selection after it hides the dialog: a frame may show
    // one without the other, and what follows waits for the control to change.
    waitForLook(area, normal, "the control no longer selected");
}

void ZuTest::dragUp(At dial, Region area, int steps) {
    x->movePointer(window, dial.x, dial.y);
    // The settle lets any hover effect draw before the baseline capture; the press itself must
    // then change the area.
    settle();
    Snapshot shown = look(area);
    x->buttonDown(1);
    shown = waitForChange(area, shown, "the pressed dial's value");
    // zu reads the pointer position, not the event's: two motions in one frame
    // would count as one step, so each step is seen on screen before the next.
    for (int i = 1; i <= steps; ++i) {
        // Each step is measured from the dial's point: step 1 at y-3, step 2 at y-6, and so on,
        // always upward.
        x->movePointer(window, dial.x, dial.y - 3 * i);
        shown = waitForChange(area, shown, "a dial step");
    }
    x->buttonUp(1);
    settle();
}

void ZuTest::send(int port, const std::vector<unsigned char>& bytes) {
    peer->send(port, bytes);
}

std::vector<MidiMessage> ZuTest::expectMessagesAndQuit(size_t n) {
    EXPECT_TRUE(peer->waitForCount(n, MESSAGE_LIMIT))
        << "expected " << n << " messages, got " << peer->receivedCount();
    // zu quits before received() is read, so nothing can arrive after the snapshot; the size check
    // catches more than n, which waitForCount alone would pass.
    quitAndExpectZero();
    std::vector<MidiMessage> got = peer->received();
    EXPECT_EQ(n, got.size());
    return got;
}

std::string ZuTest::frameLogPath() {
    std::string frameLog = zuOptions().env.get("ZU_FRAME_LOG");
    // ZU_FRAME_LOG from zu's environment takes precedence; otherwise the log is frames.log in zu's
    // work directory, which needs zu to have started.
    return frameLog.empty() ? zu->workDir() + "/frames.log" : frameLog;
}

// Splits each line on its first word: event lines carry a time and an SDL event type, midi lines
// carry a time, number and value, and any other line starts with a frame's end time followed by
// its duration. Example: "5000 1200 1" gives the frame (3800, 5000) and a paint at 5000.
ZuTest::FrameLog ZuTest::frameLog() {
    constexpr long long KEY_DOWN = 0x300, KEY_UP = 0x301; // SDL's event types
    FrameLog log;
    std::istringstream in(readFile(frameLogPath()));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        long long t = 0, a = 0, b = 0;
        // An event line of any other type fails this test, and the last branch excludes the word
        // event, so such a line is dropped.
        if (first == "event" && words >> t >> a && (a == KEY_DOWN || a == KEY_UP))
            (a == KEY_DOWN ? log.keys : log.keyUps).push_back(t);
        else if (first == "midi" && words >> t >> a >> b)
            log.followed.push_back({t, static_cast<int>(a), static_cast<int>(b)});
        else if (first != "event" && first != "midi" && words >> a) {
            log.frames.push_back({std::stoll(first) - a, std::stoll(first)});
            if (words >> b && b == 1) log.paints.push_back(std::stoll(first));
        }
    }
    return log;
}

void ZuTest::waitForFollowed(int number, int value) {
    auto followed = [&] {
        // The whole frame log is reread and parsed again on each 30 ms poll.
        for (const FrameLog::Pair& p : frameLog().followed)
            if (p.number == number && p.value == value) return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(followed, answerLimit, Millis(30), "a pair followed"))
        << "zu never followed " << number << " " << value;
}

void ZuTest::waitForFrames(int n) {
    // The target is relative to the frames logged when the call starts: with 12 frames and n of 3,
    // it waits for 15.
    size_t until = frameLog().frames.size() + n;
    EXPECT_TRUE(waitUntil([&] { return frameLog().frames.size() >= until; }, answerLimit,
                          Millis(10), "zu's frames"))
        << "zu did not go through " << n << " frames";
}

std::vector<unsigned char> ZuTest::trigger() {
    // before indexes the first new message: with 4 received, success needs 5 and returns
    // received()[4].
    size_t before = peer->receivedCount();
    tap(XK_r);
    if (!peer->waitForCount(before + 1, MESSAGE_LIMIT)) {
        ADD_FAILURE() << "r sent nothing";
        // An empty vector signals that no answer came; the failure is already recorded.
        return {};
    }
    return peer->received()[before].bytes;
}

std::vector<unsigned char> ZuTest::triggerUntilStatus(const std::vector<unsigned char>& m,
                                                      int status) {
    std::vector<unsigned char> got;
    bool done = waitUntil(
        [&] {
            send(1, m);
            got = trigger();
            // Only a three-byte answer whose first byte equals status ends the loop; each round in
            // which r sends nothing also adds a failure through trigger.
            return got.size() == 3 && got[0] == status;
        },
        answerLimit, Millis(0));
    EXPECT_TRUE(done) << "r never went out with status " << status << " after " << formatBytes(m);
    return got;
}

void ZuTest::expectExit(int code, long long askedUs) {
    ASSERT_TRUE(zu->waitExit(EXIT_LIMIT)) << "zu did not end; stdout:\n" << zu->output();
    // An askedUs of 0 skips the timing check; the elapsed time is read after waitExit, so it
    // covers the whole wait.
    if (askedUs > 0) {
        EXPECT_LT(monotonicMicros() - askedUs, quitLimitUs) << "zu took too long to end";
    }
    expectEnded(code);
}

void ZuTest::expectEnded(int code) {
    // A crash is reported on its own, with its stacks, instead of comparing the exit code.
    if (zu->crashed())
        ADD_FAILURE() << zu->process().describeEnd() << "\n" << zu->crashStacks();
    else
        EXPECT_EQ(code, zu->process().exitCode()) << zu->process().describeEnd() << "\nstdout:\n"
                                                  << zu->output();
}

void ZuTest::requestClose() {
    Display* d = x->display();
    XEvent e{};
    // This is a WM_PROTOCOLS client message with WM_DELETE_WINDOW in data.l[0]; format 32 makes
    // data.l the payload.
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &e);
    // The flush sends the event at once, since no later X call may follow.
    XFlush(d);
}

void ZuTest::quitAndExpectZero() {
    pointAtWindow();
    // The time is read just before q, so quitLimitUs bounds only zu's own shutdown.
    long long asked = monotonicMicros();
    x->tapKey(XK_q);
    expectExit(0, asked);
}

} // namespace zutest

int main(int argc, char** argv) {
    // Runs before gtest parses its arguments and before any test starts a process.
    zutest::privateSharedMemory();
    ::testing::InitGoogleTest(&argc, argv);
    // gtest calls this environment's TearDown, which stops Xvfb, after the last test.
    zutest::XEnvironment::instance = new zutest::XEnvironment;
    ::testing::AddGlobalTestEnvironment(zutest::XEnvironment::instance);
    return RUN_ALL_TESTS();
}
