# Reference entries: runtime services, recording and replay, HTTP, the development
# server, extensions, packaging, console variables and the command line.
ZIF::Docs.module_eval do
  entry "$zif", "$zif", "The runtime object, one per run (also `args.zif`): files, JSON and XML, HTTP, the console, recording, and the services below.",
        answers: "the ZIF::Runtime", example: <<~RUBY
          $zif.production? # => false # while developing
        RUBY
  entry "$zif", "$zif.request_quit", "Ends the run after this tick in an orderly shutdown, exit status 0 (the same as closing the window).", example: <<~RUBY
          $zif.request_quit if args.inputs.keyboard.key_down.escape
        RUBY
  entry "$zif", "$zif.production?", "True in a packaged game (or one started with --production): no console, no hot reload, no dev server unless the game starts it, files written to the per-user data directory.",
        answers: "true or false", example: <<~RUBY
          args.outputs.debug << { x: 10, y: 10, text: "debug" } unless $zif.production?
        RUBY
  entry "$zif", "$zif.platform?(name)", "True when running on the named platform or family (:linux, :desktop, ...).", takes: "a Symbol or String",
        answers: "true or false", example: <<~RUBY
          $zif.platform?(:linux) # => true
        RUBY
  entry "$zif", "$zif.notify!(message)", "A short message shown at the bottom of the screen (development builds only).", takes: "a String", example: <<~RUBY
          $zif.notify!("Level saved")
        RUBY
  entry "$zif", "$zif.set_rng(seed)", "Seeds the random number generator, for repeatable runs (recordings do this).", takes: "an Integer", example: <<~RUBY
          $zif.set_rng(42)
        RUBY
  entry "$zif", "$zif.cli_arguments", "The command line as a Hash: the game directory under :quartzvale, every --switch by name (its value or nil). The game's own switches go after a lone `--`.",
        answers: "a Hash with Symbol keys", example: <<~RUBY
          $zif.cli_arguments.key?(:replay) # => false
        RUBY
  entry "$zif", "$zif.calcstringbox(text, size_enum = 0, font = \"font.ttf\")", "The size a label would take.", takes: "the text, a size_enum, a font path",
        answers: "[w, h]", example: <<~RUBY
          w, h = $zif.calcstringbox("Score: 10")
        RUBY
  entry "$zif", "$zif.show_console", "Opens the developer console (development builds); `hide_console`, `disable_console` and `enable_console` likewise.",
        also: %w[hide_console disable_console enable_console], example: <<~RUBY
          $zif.show_console if args.inputs.keyboard.key_down.h
        RUBY
  entry "$zif", "$zif.benchmark(iterations:, **blocks)", "Runs each named lambda the given number of times and logs which was fastest.",
        takes: "iterations: and lambdas by name", answers: "the results", example: <<~RUBY
          $zif.benchmark(iterations: 10, map: -> { [1, 2].map { |x| x * 2 } }, each: -> { [1, 2].each { |x| x * 2 } })
        RUBY
  entry "$zif", "$zif.suggest_autocompletion(text:, index:)", "Source completion, as the console's Tab key and the dev server's editor use it: what may follow the cursor in a piece of game source, looked up in the running game. After a full stop: the methods (or state attributes) of what is named before it; elsewhere the words already in the text.",
        takes: "text: the source (or file: a path), index: the cursor as a character index", answers: "an Array of Strings", example: <<~RUBY
          $zif.suggest_autocompletion(text: "args.state.", index: 11)
        RUBY
  entry "$zif", "$zif.start_server!(port:, enable_in_prod:)", "Starts the engine's HTTP server (see the http section). A development build starts it by itself on devserver.port (9001) with the development routes; a production build only when the game asks with enable_in_prod: true, and then serves only the game's own answers.",
        takes: "port: (optional; the game's port is kept as asked, devserver.port moves to the next free one), enable_in_prod: (optional)",
        answers: "true when it started, nil when it already runs or may not start", example: <<~RUBY
          $zif.start_server!(port: 9001)
        RUBY
  entry "$zif", "$zif.dev_server_url", "The address of the development server with this run's token, as the log prints it at start.",
        answers: "a String, or nil before the server runs", example: <<~RUBY
          $zif.dev_server_url
        RUBY

  entry "$zif", "Kernel.tick_count", "The game's tick number from anywhere (the same as args.tick_count; -1 before the first tick after a reset); `Kernel.global_tick_count` counts every tick of the run, resets included.",
        answers: "an Integer", also: %w[tick_count= global_tick_count global_tick_count=], example: <<~RUBY
          Kernel.global_tick_count >= Kernel.tick_count # => true
        RUBY
  entry "$zif", "docs(words)", "This reference in the console: `docs` alone the index, `docs \"sprite\"` the entries holding every word; `docs_search(words) { |entry| ... }` narrows further, `docs_classes` names the sections, `docs_markdown` answers the Markdown that --docs writes and `export_docs!` writes it as docs/api.md in the installation directory.",
        takes: "words (optional)", answers: "the text", also: %w[docs docs_search docs_classes docs_markdown export_docs!], example: <<~RUBY
          Kernel.docs("intersect") # in the console simply: docs "intersect"
        RUBY

  entry "recording", "$recording.start(seed)", "Starts recording every input the game receives, and the game state every 60 ticks, with a random seed; `$recording.stop(file)` saves it into the game directory (inside `tick`, after that tick). Also `--record` on the command line.",
        takes: "start: a seed; stop: a file name", answers: "nil", also: %w[stop is_recording? start_recording stop_recording], example: <<~RUBY
          $recording.start(100) if args.inputs.keyboard.key_down.k
          $recording.stop("replay.txt") if args.inputs.keyboard.key_down.l
        RUBY
  entry "recording", "$replay.start(file, speed: 1)", "Plays a recording back once it has loaded (the console toggle key stops it); `$replay.stop` ends it. Also `--replay FILE [--speed N] [--verify]`.",
        takes: "a file name, speed: steps per frame", answers: "nil", errors: "a file that is missing or corrupt is named in the log and nothing plays",
        also: %w[stop], example: <<~RUBY
          $replay.start("replay.txt", speed: 2) if args.inputs.keyboard.key_down.y
        RUBY

  entry "http", "$zif.http_get(url, extra_headers = nil)", "Starts an HTTP GET that runs while the game ticks; `http_head`, `http_post(url, form_fields, extra_headers)`, `http_post_body(url, body, extra_headers)` and `http_put(url, file, extra_headers)` likewise. Extra headers are \"Name: value\" Strings. http and https, at most 10 redirects, answers up to 64 MB, at most http.timeout_seconds (60).",
        takes: "a URL, extra headers (an Array of Strings)", answers: "a progress Hash: complete, http_response_code (-1 when it failed), response_data, response_headers, and cancel to set; nil when it could not start",
        errors: "a URL or header holding a line break is refused before anything is sent (the log says which)",
        also: %w[http_head http_post http_post_body http_put], example: <<~RUBY
          args.state.request ||= $zif.http_get("http://127.0.0.1:9/scores")
          done = args.state.request && args.state.request[:complete]
        RUBY
  entry "http", "req.respond(status, body, headers)", "Answers one request of `args.inputs.http_requests` (once; later answers do nothing). Requests also answer `method` (\"GET\", ...), `uri`, `headers` (a Hash), `header(name)` (any letter case), `body`, `raw_body`, `address`, `answered?` and `reject` (400).",
        takes: "an Integer status, a String body, a Hash of headers", answers: "true when the answer was queued", example: <<~RUBY
          args.inputs.http_requests.each do |req|
            next unless req.method == "GET" && req.uri == "/score"
            req.respond(200, { score: args.state.score.to_i }.to_s, { "Content-Type" => "text/plain" })
          end
        RUBY

  entry "dev server", "GET /?token=TOKEN", "The development server (development builds, on devserver.port 9001, loopback only unless devserver.all_interfaces). Every route but /docs.html, /docs.css and /favicon.ico needs this run's token: the ?token= query parameter or the X-QuartzVale-Token header; the log prints the address with it at start. Routes: / (index), /corvel/log/ (GET the log, POST lines into it), /corvel/eval/ (POST {\"code\": ...} runs Ruby in the game), /corvel/control_panel/ with POST /corvel/reset/, /corvel/record/, /corvel/record_stop/, /corvel/replay/, /corvel/show_console/, /corvel/code/ and /corvel/code/edit/?file= (the loaded files, editable; POST /corvel/code/update/?file= saves), /corvel/autocomplete/ (POST {\"text\", \"index\"} completes), /src_backup_index.html, /src_backup_changes.html and /docs.html (this reference).",
        takes: "HTTP requests", answers: "HTML, text or 403 without the token, 404 for an unknown path", shell: true, example: <<~SH
          curl -H "X-QuartzVale-Token: $TOKEN" http://127.0.0.1:9001/corvel/log/
          curl -H "X-QuartzVale-Token: $TOKEN" -H "Content-Type: application/json" -d '{"code": "1 + 1"}' http://127.0.0.1:9001/corvel/eval/
        SH

  entry "extensions", "$zif.dlopen(name)", "Loads a native extension shipped with the game: opens name.so inside the game (never from the per-user data directory) and calls its `qzv_extension_init(mrb_state *)` once (see the README's Native extensions).",
        takes: "a relative path without .so", answers: "true when the init ran, false when the library could not be found or loaded (the log says why)",
        example: <<~RUBY
          loaded = $zif.dlopen("native/none") # => false # there is no such library
        RUBY

  entry "wizards", "args.wizards.package", "Builds dist/<gameid>-<version>-linux-x86_64.tar.gz for this game under the current directory (like `quartzvale GAME --package`) and answers where it wrote it.",
        answers: "a text naming the archive, or the reason it could not be made", example: <<~RUBY
          args.wizards.package
        RUBY
  entry "wizards", "args.wizards.itch", "The store-page assistant: `restart` explains how to publish the package on a store page.", answers: "the assistant; restart answers the explanation", example: <<~RUBY
          $wizards.itch.restart
        RUBY

  entry "console variables", "$zif.ffi_misc.cvar_get(name)", "Console variables configure the engine. They come from their defaults, metadata/cvars.txt, user_cvars.txt and `--set NAME VALUE` (the files win; game_metadata.* only from the metadata file). Defaults: renderer.fullscreen false, renderer.borderless false, renderer.vsync true, renderer.background_sleep 50 (ms, at most 1000), renderer.driver \"\" (SDL's choice; opengl or software), renderer.start_headless false, renderer.scene_dump \"\", renderer.log_pack_time false, renderer.log_frame_time false, controller.config_ui 0 (-1 never, 1 every joystick), script.memory_limit_mb 1024, http.timeout_seconds 60 (0: no limit), devserver.port 9001, devserver.all_interfaces false, hotload.watch_files true, log.level info (debug while developing), log.filter_subsystems \"\", log.stdout true, log.stdout_color false, log.timing true, log.level_char true, log.subsystem true, log.startup_timing false, log.filename <gameid>.log.",
        takes: "the variable's name", answers: "its value (true/false, a number or a String), nil for an unknown name", example: <<~RUBY
          $zif.ffi_misc.cvar_get("devserver.port") # => 9001
        RUBY

  entry "command line", "quartzvale [GAME] [OPTIONS] [-- GAME-OPTIONS]", "Runs the game in the directory GAME (default: mygame beside the executable). `quartzvale --help` lists every option with one line each: --help/-h, --version, --fullscreen, --windowed, --set NAME VALUE, --production, --eval FILE, --no-tick, --test FILE, --record, --seed N, --replay [FILE], --speed N, --verify, --package, --docs, --debug_texture_atlases. Options that need GAME come after it; what follows a lone `--` is the game's own (`$zif.cli_arguments`).",
        takes: "arguments", answers: "exit status 0 after an orderly run; 1 after a start-up failure or a failed test or replay check; 2 for an unknown option",
        errors: "an unknown option prints \"quartzvale: unknown option '--x'\" and exits 2 without opening a window", shell: true, example: <<~SH
          quartzvale --help
          quartzvale mygame --windowed --set renderer.vsync false
          quartzvale mygame --test tests/tests.rb
          quartzvale mygame --replay replays/level1.txt --verify
          quartzvale mygame -- --level 3
        SH
end
