module ZIF
  class Runtime
    # Every version of a script that gets loaded is kept under tmp/src_backup: the
    # latest copy of each file, an archive with one copy per load, and a change list
    # (text and HTML) that a second machine running the game can follow.
    module Backup
      DIR = "tmp/src_backup".freeze
      CHANGES = "#{DIR}/src_backup_changes.txt".freeze

      def backup_create(file)
        return if @production

        write_backup_index
        return if file.include?("src_backup")

        unless @backup_started
          @backup_started = true
          @ffi_file.write_root(CHANGES, "")
        end
        changes = backup_changes
        text = @ffi_file.read(file)
        name = file.tr("/", "_")
        name = name[0...-3] if name.end_with?(".rb")
        time = Time.now.to_i
        latest = "#{DIR}/src_backup_#{name}.rb"
        if text
          @ffi_file.write_root(latest, text)
          @ffi_file.write_root("#{DIR}/archived/src_backup_#{name}_#{time}.rb", text)
        end
        changes[file] = { time: time, latest_file: latest, key: file }
        write_backup_changes(changes)
      end

      # The index and the change list as the development server serves them: every link,
      # the stylesheet and the archive button carry the run's token. Without a token, the
      # pages as written beside the copies, with plain relative links.
      def backup_index_page(token: nil)
        backup_page([{ href: "src_backup_changes.html", text: "Changes" }], token)
      end

      def backup_changes_page(token: nil)
        changes_page(backup_changes, token)
      end

      private

      # The change list as file path => entry, read back from its text form.
      def backup_changes
        (@ffi_file.read(CHANGES) || "").split("\n").each_with_object({}) do |line, changes|
          latest, time, key = line.strip.split(", ", 3)
          next if key.nil? || key.empty?

          changes[key] = { time: time.to_i, latest_file: latest, key: key }
        end
      end

      def write_backup_changes(changes)
        lines = changes.values.map { |entry| "#{entry[:latest_file]}, #{entry[:time]}, #{entry[:key]}" }
        @ffi_file.write_root(CHANGES, lines.join("\n") + "\n")
        @ffi_file.write_root("#{DIR}/src_backup_changes.html", changes_page(changes, nil))
      end

      def write_backup_index
        @ffi_file.write_root("#{DIR}/src_backup.css", BACKUP_CSS)
        @ffi_file.write_root("#{DIR}/src_backup_index.html", backup_index_page)
      end

      def changes_page(changes, token)
        links = changes.values.map do |entry|
          { href: entry[:latest_file].sub("#{DIR}/", ""), text: entry[:key], time: entry[:time] }
        end
        backup_page(links, token)
      end

      def backup_page(links, token)
        query = token ? "?token=#{token}" : ""
        items = links.map do |link|
          time = link[:time] ? " <span>#{link[:time]}</span>" : ""
          "    <li><a href=\"#{html_escape(link[:href] + query)}\">#{html_escape(link[:text])}</a>#{time}</li>"
        end
        <<~HTML
          <!DOCTYPE html>
          <html>
          <head>
            <meta charset="utf-8">
            <title>QuartzVale Source Code Backup</title>
            <link rel="stylesheet" href="src_backup.css#{query}">
            <link rel="icon" href="/favicon.ico">
          </head>
          <body>
            <h1>QuartzVale Source Code Backup</h1>
          #{token ? open_archive_button(token) : ''}
            <ul>
          #{items.join("\n")}
            </ul>
          </body>
          </html>
        HTML
      end

      # Opens the folder through the development server's eval route, as the console's
      # command would; an answer other than success is shown as text.
      def open_archive_button(token)
        <<~HTML
          <button id="open-archive" type="button">Open the archive folder</button>
          <pre id="open-archive-answer"></pre>
          <script>
            document.getElementById('open-archive').addEventListener('click', async () => {
              const response = await fetch('/corvel/eval/', { method: 'POST', body: JSON.stringify({ code: '$zif.open_game_dir' }),
                headers: { 'Content-Type': 'application/json', 'X-QuartzVale-Token': '#{html_escape(token)}' } });
              document.getElementById('open-archive-answer').textContent = response.ok ? '' : await response.text();
            });
          </script>
        HTML
      end

      def html_escape(text)
        text.to_s.gsub("&", "&amp;").gsub("<", "&lt;").gsub(">", "&gt;").gsub("\"", "&quot;").gsub("'", "&#39;")
      end

      BACKUP_CSS = <<~CSS.freeze
        body { font-family: sans-serif; margin: 2em; background: #1e1e2e; color: #e0e0e0; }
        a { color: #7fb4ff; }
        li { margin: 0.3em 0; }
        span { color: #888; margin-left: 1em; }
        button { padding: 0.4em 1em; }
      CSS
    end
  end
end
