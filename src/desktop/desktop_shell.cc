#include "desktop/desktop_shell.h"

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "ui/assets.h"

namespace corvane::desktop {
namespace {

constexpr char kScheme[] = "corvane";
constexpr char kPageBase[] = "corvane://app/";
constexpr char kHandler[] = "corvane";
// Interval of the test-drive poll; each tick evaluates one script in the page.
constexpr guint kDrivePollMs = 200;

// Reaches every callback as its user-data pointer. It lives on RunWindow's stack, so nothing may
// touch it after RunWindow returns.
struct Shell {
  ui::PageCalls* calls = nullptr;
  net::Canceller* cancel = nullptr;
  WebKitWebView* view = nullptr;
  // Guards only workers: threads are added by the script-message handler and taken by RunWindow
  // after the main loop ends.
  std::mutex mu;
  std::vector<std::thread> workers;
  bool closing = false;  // main thread only
  TestDrive drive;
  // The drive flags are touched only by main-loop callbacks. drive_started turns true when the
  // start script answers 'started', and snapshotting when the finished state has been read.
  bool drive_started = false;
  bool snapshotting = false;
  bool drive_done = false;
  // Stays 0 unless the test drive fails; RunWindow returns it.
  int exit_status = 0;
};

// A JavaScript string literal holding `text` (JSON's string syntax, all non-ASCII escaped).
std::string JsString(std::string_view text) {
  // ensure_ascii escapes every non-ASCII character, U+2028 and U+2029 included. The replace
  // handler turns invalid UTF-8 into U+FFFD instead of throwing. For example, a"b becomes "a\"b".
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// A heap-held job for the main loop; the destroy function passed with it deletes it after it runs.
struct Posted {
  Shell* shell;
  std::string script;
};

// Runs `script` in the page, from any thread: the web view is touched on the main loop only.
void PostScript(Shell* shell, std::string script) {
  // A null context means the default main context. Called from the main thread the job runs at
  // once; from a worker it is queued. The script's result is not awaited.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Posted*>(data);
        // Once RunWindow sets closing, queued scripts are dropped instead of reaching a view that
        // is being torn down.
        if (!p->shell->closing) {
          webkit_web_view_evaluate_javascript(p->shell->view, p->script.c_str(), -1, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      new Posted{shell, std::move(script)},
      [](gpointer data) { delete static_cast<Posted*>(data); });
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only string messages are considered.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // Parsed with exceptions off: malformed text yields a discarded value, which fails is_object
  // below.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  // is_object is checked first, so operator[] only runs on an object. There a missing key is added
  // as null, which then fails the type checks.
  if (!message.is_object() || !message["id"].is_number_integer() ||
      !message["method"].is_string()) {
    return;  // not from bridge.js
  }
  const int64_t id = message["id"].get<int64_t>();
  std::string method = message["method"].get<std::string>();
  // args defaults to {} when absent and is passed on as JSON text.
  std::string args = message.value("args", nlohmann::json::object()).dump();
  std::lock_guard lock(shell->mu);
  // One thread per call, so a long call does not block the main loop. Threads stay in workers
  // until RunWindow joins them after the loop ends.
  shell->workers.emplace_back([shell, id, method = std::move(method), args = std::move(args)] {
    ui::CallAnswer answer = shell->calls->Call(
        method, args, [shell](std::string_view name, const std::string& payload) {
          PostScript(shell, fmt::format("window.__corvaneNative.event({}, {});", JsString(name),
                                        JsString(payload)));
        });
    // The reply carries the page's id so the page can match it to its request; ok is a bare
    // boolean and answer.json a string literal.
    PostScript(shell, fmt::format("window.__corvaneNative.reply({}, {}, {});", id,
                                  answer.ok ? "true" : "false", JsString(answer.json)));
  });
}

// Serves corvane://app/<file> from the embedded page.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<ui::Asset> asset;
  if (uri.starts_with(kPageBase)) {
    std::string_view path = uri.substr(std::string_view(kPageBase).size());
    path = path.substr(0, path.find_first_of("?#"));
    asset = ui::FindAsset(path);
  }
  if (!asset) {
    // Any other URI, or an unknown file, fails as not found.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // No destroy function is given, so the stream reads the asset's bytes in place without copying
  // them.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(asset->data.data(), asset->data.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, asset->data.size());
  // Parameters are cut off, so "text/html; charset=utf-8" is set as "text/html".
  const std::string type(asset->content_type.substr(0, asset->content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every response carries the same Content-Security-Policy.
  soup_message_headers_append(headers, "Content-Security-Policy", ui::kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The window shows the page only: links and navigations elsewhere are refused.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Response decisions are left to WebKit's default. Navigation and new-window decisions are both
  // navigation policy decisions and are checked by URI.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* req = webkit_navigation_action_get_request(
      webkit_navigation_policy_decision_get_navigation_action(nav));
  if (!std::string_view(webkit_uri_request_get_uri(req)).starts_with(kPageBase)) {
    // Ignored and reported as handled with TRUE; returning FALSE lets WebKit apply its default,
    // which loads the page's own URIs.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// ---- test drive ----------------------------------------------------------------------------

constexpr char kStartScript[] = R"JS((() => {
  const idle = document.getElementById('idle-state');
  if (!idle || idle.hidden || !window.corvane) return '';
  const select = document.getElementById('template-select');
  window.__drive = { templates: [...select.options].map((o) => o.value), progress: [], uploads: [] };
  window.corvane.EventsOn('scan:progress', (e) => window.__drive.progress.push(e));
  window.corvane.EventsOn('scan:upload', (e) => window.__drive.uploads.push(e));
  const name = %s;
  if (![...select.options].some((o) => o.value === name)) select.add(new Option(name, name));
  select.value = name;
  document.getElementById('scan-btn').click();
  return 'started';
})())JS";

// Returns '' until the scan button is enabled again and either the results or the error view is
// visible. Then it returns one JSON object with the templates and events recorded by the start
// script, plus what the page shows.
constexpr char kStateScript[] = R"JS((() => {
  const $ = (id) => document.getElementById(id);
  if (!$('scan-btn')) return '';
  const done = !$('scan-btn').disabled && (!$('results-wrap').hidden || !$('error-state').hidden);
  if (!done) return '';
  return JSON.stringify({
    ...window.__drive,
    results_shown: !$('results-wrap').hidden,
    error: $('error-state').hidden ? null : $('error-msg').textContent,
    kicker: $('outcome-kicker').textContent,
    title: $('outcome-title').textContent,
    meta: $('scan-meta').textContent,
    result_rows: document.querySelectorAll('#results-body .result-row').length,
    checklist_rows: document.querySelectorAll('.checklist-row').length,
  });
})())JS";

// Both the deadline timer and the snapshot path call this. The first call sets the status and
// quits the loop; later calls do nothing.
void FinishDrive(Shell* shell, int status) {
  if (shell->drive_done) return;
  shell->drive_done = true;
  shell->exit_status = status;
  gtk_main_quit();
}

void OnSnapshot(GObject* source, GAsyncResult* res, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
  if (surface == nullptr) {
    std::cerr << "Error: snapshot: " << (error ? error->message : "unknown") << "\n";
    if (error) g_error_free(error);
    FinishDrive(shell, 1);
    return;
  }
  // Written as a PNG to drive.screenshot; status 0 is given only when the file was written.
  const cairo_status_t written =
      cairo_surface_write_to_png(surface, shell->drive.screenshot.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    std::cerr << "Error: write " << shell->drive.screenshot << ": "
              << cairo_status_to_string(written) << "\n";
    FinishDrive(shell, 1);
    return;
  }
  FinishDrive(shell, 0);
}

void OnDriveScript(GObject* source, GAsyncResult* res, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
  // Before the start script has succeeded, an evaluation error is taken to mean the page is not
  // ready, and the poll retries.
  if (value == nullptr && !shell->drive_started) {
    if (error) g_error_free(error);  // the page is still loading; the next poll tries again
    return;
  }
  // After the start, a failing state script ends the drive with status 1.
  if (value == nullptr) {
    std::cerr << "Error: test drive script: " << (error ? error->message : "unknown") << "\n";
    if (error) g_error_free(error);
    FinishDrive(shell, 1);
    return;
  }
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  g_object_unref(value);
  // An empty answer means the page is not ready or the scan has not finished, and the next poll
  // asks again.
  if (out.empty()) return;
  // The first non-empty answer comes from the start script ('started'); the next one is the
  // finished-state JSON.
  if (!shell->drive_started) {
    shell->drive_started = true;
    return;
  }
  // The state goes to stdout as one line and is flushed before the snapshot, since the snapshot's
  // callback ends the program.
  std::cout << out << "\n" << std::flush;
  shell->snapshotting = true;  // the poll stops; the snapshot ends the program
  webkit_web_view_get_snapshot(shell->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot, shell);
}

gboolean DrivePoll(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->drive_done || shell->snapshotting) return G_SOURCE_REMOVE;
  // The start script is sent until it answers 'started'. The template name replaces its %s as a
  // JSON string literal, so quotes in the name stay part of the string.
  std::string script = shell->drive_started ? kStateScript : kStartScript;
  if (!shell->drive_started) {
    script.replace(script.find("%s"), 2, JsString(shell->drive.template_name));
  }
  // Asynchronous: OnDriveScript gets the result, and another poll may be sent before it arrives.
  webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      OnDriveScript, shell);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Blocks in gtk_main until the window is closed or the test drive finishes, then returns 0 or the
// drive's failure status.
int RunWindow(ui::PageCalls& calls, const WindowSettings& settings, const TestDrive& drive,
              net::Canceller& cancel) {
  Shell shell;
  shell.calls = &calls;
  shell.cancel = &cancel;
  shell.drive = drive;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
  GdkGeometry geometry{};
  geometry.min_width = settings.min_width;
  geometry.min_height = settings.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);

  // An ephemeral context keeps no website data on disk between runs.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kScheme, OnSchemeRequest, nullptr, nullptr);
  // Marking the scheme secure lets the page served from it count as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal detail must match the handler name registered next (kHandler).
  g_signal_connect(content, "script-message-received::corvane", G_CALLBACK(OnScriptMessage),
                   &shell);
  webkit_user_content_manager_register_script_message_handler(content, kHandler);

  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  // The view took its own reference to the manager at construction, so the local one is dropped.
  g_object_unref(content);
  GdkRGBA background{settings.red, settings.green, settings.blue, settings.alpha};
  webkit_web_view_set_background_color(shell.view, &background);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  // Closing the window quits the main loop.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Cleared when the user's close has already destroyed (and freed) the window.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));

  // A test drive runs only when a template is named: a poll every kDrivePollMs, plus a one-shot
  // deadline that fails the drive.
  if (!drive.template_name.empty()) {
    g_timeout_add(kDrivePollMs, DrivePoll, &shell);
    g_timeout_add_seconds(
        drive.timeout_seconds,
        [](gpointer data) -> gboolean {
          std::cerr << "Error: test drive: no result in time\n";
          FinishDrive(static_cast<Shell*>(data), 1);
          return G_SOURCE_REMOVE;
        },
        &shell);
  }

  webkit_web_view_load_uri(shell.view, (std::string(kPageBase) + "index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();

  // The window is gone: end a running scan, wait for the workers, then drop what they posted.
  shell.closing = true;
  // closing is set first, so scripts posted while the workers finish are dropped. Cancel asks a
  // running scan to stop so that its worker can be joined.
  cancel.Cancel();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(shell.mu);
    // The threads are swapped out under the lock and joined outside it.
    workers.swap(shell.workers);
  }
  // The drain that follows runs the queued PostScript jobs, which now see closing and only free
  // their Posted.
  for (std::thread& t : workers) t.join();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  // Non-null only when the loop ended with the window still up, as when the test drive quits it.
  if (window != nullptr) {
    // The main loop has ended: destroying the window must not quit it again.
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(gtk_main_quit),
                                         nullptr);
    gtk_widget_destroy(window);
  }
  // Released last, after the view has gone with the window.
  g_object_unref(context);
  return shell.exit_status;
}

}  // namespace corvane::desktop
