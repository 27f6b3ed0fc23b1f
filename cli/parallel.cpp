// SPDX-License-Identifier: MIT
// The parent's side of a parallel run: starting children, waiting for them,
// passing a stop signal on, and drawing the progress of all of them.
#include "cli/parallel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/render.h"
#include "cli/tool.h"

namespace {

// How often the parent looks at its children (and redraws the bar). Polling
// instead of a blocking wait: a stop signal that comes just before the wait
// is passed on at the next look.
constexpr long kPollNanoseconds = 100 * 1000 * 1000;

// Each child's progress, 0..256, in memory shared with the parent: every
// child writes its own entry, the parent only reads.
struct shared_progress {
    volatile int32_t* values = nullptr;
    size_t bytes = 0;
};

void store_progress(void* user, int32_t value) { *static_cast<volatile int32_t*>(user) = value; }

// The whole run's progress, 0..256: the parts' progress weighted by their
// lengths (a part that ended counts as complete).
int32_t run_progress(const parallel_run& run, const shared_progress& shared, const std::vector<bool>& done) {
    double total = 0, reached = 0;
    for (size_t i = 0; i < run.frames.size(); i++) {
        double weight = run.frames[i] > 0 ? run.frames[i] : 1;
        total += weight;
        reached += weight * (done[i] ? 256 : shared.values[i]) / 256;
    }
    return total > 0 ? static_cast<int32_t>(256 * reached / total) : 0;
}

[[noreturn]] void child(const parallel_run& run, int index, volatile int32_t* progress) {
    int status = run.render_part(index, run.context, store_progress, const_cast<int32_t*>(progress));
    std::fflush(stdout);
    std::fflush(stderr);
    die_if_stopped();
    _exit(status);
}

// Runs the children; 0 when every one succeeded.
int run_parts(const parallel_run& run, int workers) {
    const bool bar = !g_tool.quiet && isatty(STDERR_FILENO);
    const int parts = static_cast<int>(run.outputs.size());
    shared_progress shared;
    shared.bytes = sizeof(int32_t) * (parts > 0 ? parts : 1);
    void* memory = mmap(nullptr, shared.bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return fail(std::string("cannot share the progress of the renders: ") + std::strerror(errno));
    shared.values = static_cast<volatile int32_t*>(memory);
    std::vector<pid_t> pids(parts, 0);
    std::vector<bool> done(parts, false);
    int next = 0, running = 0;
    bool failed = false, passed_on = false;
    for (;;) {
        while (!failed && !g_tool.interrupted && running < workers && next < parts) {
            render_output* out = run.outputs[next];
            if (out->kind == OUTPUT_FILE && open_output(out)) {
                failed = true;
                break;
            }
            std::fflush(stdout);
            std::fflush(stderr);
            pid_t pid = fork();
            if (pid < 0) {
                failed = true;
                fail(std::string("cannot start a render: ") + std::strerror(errno));
                break;
            }
            if (pid == 0) child(run, next, shared.values + next);
            // The child writes the temporary; the parent only renames it.
            if (out->kind == OUTPUT_FILE) {
                close(out->fd);
                out->fd = -1;
            }
            pids[next++] = pid;
            running++;
        }
        if (running == 0) break;
        if (g_tool.interrupted && !passed_on) {
            // A stop from a terminal reached the children already; one sent
            // to this process alone reaches them here.
            for (int i = 0; i < parts; i++)
                if (pids[i] > 0 && !done[i]) kill(pids[i], g_tool.interrupted);
            passed_on = true;
        }
        int status;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0) {
            if (bar) show_progress(nullptr, run_progress(run, shared, done));
            timespec pause{0, kPollNanoseconds};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;  // no children left
        }
        for (int i = 0; i < parts; i++) {
            if (pids[i] != pid) continue;
            done[i] = true;
            running--;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
            failed = true;
            if (WIFSIGNALED(status) && !g_tool.interrupted)
                fail(run.outputs[i]->name + ": the render ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                     strsignal(WTERMSIG(status)) + ")");
        }
    }
    if (bar) clear_progress();
    munmap(memory, shared.bytes);
    return failed || g_tool.interrupted ? 1 : 0;
}

}  // namespace

int render_parts(const parallel_run& run, int status, int jobs, bool force, const char* made_folder) {
    if (status == 0) status = run_parts(run, worker_count(jobs, static_cast<int>(run.outputs.size())));
    close_engine();
    for (render_output* out : run.outputs) {
        if (status == 0 && !g_tool.interrupted) status = commit_output(out, force);
        else discard_output(out);
    }
    if (status == 0 && !g_tool.interrupted) return 0;
    // The parts committed before the one that failed go again.
    for (render_output* out : run.outputs) remove_created(out);
    if (made_folder) rmdir(made_folder);
    return g_tool.interrupted ? fail("render interrupted") : 1;
}
