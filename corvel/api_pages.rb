module ZIF
  class Api
    # The development server's pages. Every text that comes from the game (file names,
    # file contents) is HTML-escaped; every link and request carries the run's token.
    # Buttons post JSON and show what came back as text, never as markup.
    module Pages
      TITLE = "QuartzVale Documentation"
      STYLE = "pre { border: 1px solid silver; padding: 10px; font-size: 14px; white-space: pre-wrap; " \
              "word-wrap: break-word; } .error { color: #a00; }"
      NAVIGATION = [
        ["Home", "/"], ["Docs", "/docs.html"], ["Source Code Backup", "/src_backup_changes.html"],
        ["Control Panel", "/corvel/control_panel/"], ["Console", "/corvel/eval/"], ["Logs", "/corvel/log/"],
        ["Code", "/corvel/code/"]
      ].freeze
      MORE_ROUTES = [
        ["Completion", "/corvel/autocomplete/"], ["Changes", "/corvel/changes/"],
        ["Source Code Backup Index", "/src_backup_index.html"], ["Boot Time", "/corvel/boot/"]
      ].freeze
      CONTROL_PANEL_BUTTONS = [
        ["Show Console", "/corvel/show_console/"], ["Reset Game", "/corvel/reset/"],
        ["Record Gameplay", "/corvel/record/"], ["Stop Recording", "/corvel/record_stop/"],
        ["Replay Recording", "/corvel/replay/"]
      ].freeze
      DOCS_CSS = <<~CSS.freeze
        body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
        h2 { border-bottom: 1px solid silver; margin-top: 2em; }
        h3 code { font-size: 1.1em; }
        pre { background: #f4f4f8; border: 1px solid silver; padding: 10px; white-space: pre-wrap; }
        code { font-family: monospace; }
        nav a { margin-right: 1em; }
      CSS
      ICON_SIZE = 16
      COMPLETION_EXAMPLE = "def tick args\n  args.state.\nend"
      # Posting JSON with the token; the answer is shown as text.
      SCRIPT = <<~JS
        const token = document.querySelector('meta[name="qzv-token"]').content;
        async function postJson(url, data) {
          const response = await fetch(url, { method: 'POST', body: JSON.stringify(data),
            headers: { 'Content-Type': 'application/json', 'X-QuartzVale-Token': token } });
          return { ok: response.ok, type: response.headers.get('Content-Type') || '', text: await response.text() };
        }
        function flash(id, text) {
          const element = document.getElementById(id);
          element.textContent = text;
          setTimeout(() => { element.textContent = ''; }, 3000);
        }
      JS

      def escape_html(text)
        text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub('"', "&quot;").gsub("'", "&#39;")
      end

      def with_token(path, token)
        "#{path}#{path.include?('?') ? '&' : '?'}token=#{token}"
      end

      def link_list(entries, token)
        items = entries.map { |text, path| "<li><a href=\"#{escape_html(with_token(path, token))}\">#{escape_html(text)}</a></li>" }
        "<ul>#{items.join}</ul>"
      end

      def links(token)
        link_list(NAVIGATION, token)
      end

      def page(title, body, token)
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"qzv-token\" content=\"#{escape_html(token)}\">" \
          "<title>#{escape_html(title)}</title><link rel=\"icon\" href=\"/favicon.ico\"><style>#{STYLE}</style><script>#{SCRIPT}</script></head>" \
          "<body>#{body}#{links(token)}</body></html>"
      end

      def index_view(token)
        page(TITLE, "<h1>#{TITLE}</h1>#{link_list(MORE_ROUTES, token)}", token)
      end

      def eval_view(token, port)
        example = "curl -X POST -H \"Content-Type: application/json\" -H \"X-QuartzVale-Token: #{token}\" " \
                  "-d '{\"code\":\"$args.state\"}' http://127.0.0.1:#{port}/corvel/eval/"
        body = <<~HTML
          <textarea id="code" name="code" rows="10" cols="80"># write your code here
          $zif.args.state</textarea><br>
          <button id="submit" type="button">submit</button>
          <h2>Eval Result:</h2><pre id="eval-result"></pre>
          <p>The same from a terminal:</p><pre>#{escape_html(example)}</pre>
          <script>
            document.getElementById('submit').addEventListener('click', async () => {
              const answer = await postJson('/corvel/eval/', { code: document.getElementById('code').value });
              document.getElementById('eval-result').textContent = answer.text;
            });
          </script>
        HTML
        page("Eval", body, token)
      end

      def control_panel_view(token)
        forms = CONTROL_PANEL_BUTTONS.map do |text, path|
          "<form onsubmit=\"event.preventDefault(); postJson('#{path}', {}).then(a => " \
            "flash(a.ok ? 'success-notification' : 'error-notification', a.ok ? 'successful' : a.text));\">" \
            "<button type=\"submit\">#{text}</button></form>"
        end
        body = "#{forms.join}<p id=\"success-notification\"></p><pre id=\"error-notification\" class=\"error\"></pre>"
        page("console", body, token)
      end

      def source_code_links(files, token)
        link_list(files.map { |file| [file, "/corvel/code/edit/?file=#{percent_encode(file)}"] }, token)
      end

      def code_view(files, token)
        page(TITLE, "<h1>Code</h1>#{source_code_links(files, token)}", token)
      end

      def code_edit_view(file, text, files, token)
        # Percent-encoded, so safe inside a script's string literal.
        update_path = "/corvel/code/update/?file=#{percent_encode(file)}"
        body = <<~HTML
          <p><code>#{escape_html(file)}</code>:</p>
          <textarea id="code" name="code" rows="30" cols="80">#{escape_html(text)}</textarea><br>
          <button id="update" type="button">Update</button>
          <p id="success-notification"></p><pre id="error-notification" class="error"></pre>
          <script>
            document.getElementById('update').addEventListener('click', async () => {
              document.getElementById('error-notification').textContent = '';
              const answer = await postJson('#{update_path}', { code: document.getElementById('code').value });
              // A text answer tells what is wrong, saved or not (a syntax error is saved).
              if (answer.ok && answer.type.startsWith('text/html')) { flash('success-notification', 'update successful'); }
              else { document.getElementById('error-notification').textContent = answer.text; }
            });
          </script>
          #{source_code_links(files, token)}
        HTML
        page(TITLE, body, token)
      end

      def autocomplete_view(token)
        body = <<~HTML
          <input id="index" name="index" type="text" value="27"><br>
          <textarea id="text" name="text" rows="30" cols="80">#{COMPLETION_EXAMPLE}</textarea><br>
          <button id="suggest" type="button">Get Suggestions</button>
          <pre id="autocomplete-results"></pre>
          <script>
            document.getElementById('suggest').addEventListener('click', async () => {
              const answer = await postJson('/corvel/autocomplete/', {
                index: parseInt(document.getElementById('index').value, 10), text: document.getElementById('text').value });
              document.getElementById('autocomplete-results').textContent = answer.text;
            });
          </script>
        HTML
        page(TITLE, body, token)
      end

      # The built-in documentation (ZIF::Docs), open without the token: it holds no link
      # that needs it.
      def docs_view
        sections = ZIF::Docs::SECTIONS.map do |section|
          entries = ZIF::Docs.in_section(section).map do |entry|
            details = ZIF::Docs.details(entry).map { |line| "<li>#{inline_code(line)}</li>" }.join
            "<h3><code>#{escape_html(entry.name)}</code></h3>" \
              "<p>#{inline_code(entry.description)}</p><ul>#{details}</ul><pre><code>#{escape_html(entry.example)}</code></pre>"
          end
          "<h2 id=\"#{docs_anchor(section)}\">#{escape_html(section)}</h2>#{entries.join}"
        end
        contents = ZIF::Docs::SECTIONS.map { |section| "<a href=\"##{docs_anchor(section)}\">#{escape_html(section)}</a>" }
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>QuartzVale script API</title>" \
          "<link rel=\"stylesheet\" href=\"/docs.css\"><link rel=\"icon\" href=\"/favicon.ico\"></head>" \
          "<body><h1>QuartzVale script API</h1><nav>#{contents.join}</nav>#{sections.join}</body></html>"
      end

      def docs_anchor(section)
        escape_html(section.delete("$").tr(" ", "-"))
      end

      # A small violet crystal: a 32-bit icon image with its transparency mask.
      def favicon
        @favicon ||= begin
          pixels = (0...ICON_SIZE).map do |row|
            y = ICON_SIZE - 1 - row # stored bottom row first
            (0...ICON_SIZE).map { |x| icon_pixel(x, y) }.join
          end.join
          mask = "\0" * (ICON_SIZE * 4)
          image = [40, ICON_SIZE, ICON_SIZE * 2, 1, 32, 0, pixels.bytesize + mask.bytesize, 0, 0, 0, 0].pack("V3v2V6")
          image << pixels << mask
          [0, 1, 1].pack("v3") + [ICON_SIZE, ICON_SIZE, 0, 0, 1, 32, image.bytesize, 22].pack("C4v2V2") + image
        end
      end

      private

      # Blue, green, red, alpha of one pixel, y counted from the top.
      def icon_pixel(x, y)
        across = (x - 7.5).abs / 6.5
        down = (y - 7.5).abs / 7.5
        return [0, 0, 0, 0].pack("C4") if across + down > 1

        y < 8 ? [255, 170, 190, 255].pack("C4") : [200, 90, 120, 255].pack("C4")
      end

      # Text with `code` spans, HTML-escaped.
      def inline_code(text)
        text.split("`", -1).each_with_index.map do |piece, index|
          index.odd? ? "<code>#{escape_html(piece)}</code>" : escape_html(piece)
        end.join
      end

      def percent_encode(text)
        text.to_s.bytes.map do |byte|
          char = byte.chr
          unreserved = (byte >= 48 && byte <= 57) || (byte >= 65 && byte <= 90) || (byte >= 97 && byte <= 122) ||
                       "-_.~/".include?(char)
          unreserved ? char : format("%%%02X", byte)
        end.join
      end
    end
  end
end
