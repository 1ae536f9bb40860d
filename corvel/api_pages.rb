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
      COMPLETION_EXAMPLE = "def tick args\n  args.state.\nend"
      # Posting JSON with the token; the answer is shown as text.
      SCRIPT = <<~JS
        const token = document.querySelector('meta[name="qzv-token"]').content;
        async function postJson(url, data) {
          const response = await fetch(url, { method: 'POST', body: JSON.stringify(data),
            headers: { 'Content-Type': 'application/json', 'X-QuartzVale-Token': token } });
          return { ok: response.ok, text: await response.text() };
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
          "<title>#{escape_html(title)}</title><style>#{STYLE}</style><script>#{SCRIPT}</script></head>" \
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
              if (answer.ok) { flash('success-notification', 'update successful'); }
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

      private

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
