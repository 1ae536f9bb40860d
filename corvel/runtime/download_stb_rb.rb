module ZIF
  class Runtime
    # Fetches one Ruby source file from a public code host into the game directory.
    module DownloadStbRb
      SITE_HOST = "github.com"
      RAW_HOST = "raw.githubusercontent.com"
      USAGE = "* INFO: Usage of ~download_stb_rb~:\n" \
              "** $zif.download_stb_rb \"https://#{SITE_HOST}/USER/REPO/blob/main/FILE.rb\"\n" \
              "** $zif.download_stb_rb \"USER\", \"REPO\", \"FILE.rb\"\n" \
              "** $zif.download_stb_rb_raw \"https://.../FILE.rb\", \"SAVE/PATH.rb\"\n"

      def download_stb_rb(url_or_user_name = nil, repo_name = nil, file_name = nil)
        if url_or_user_name && repo_name && file_name
          user = url_or_user_name
          url = "https://#{RAW_HOST}/#{user}/#{repo_name}/main/#{file_name}"
        elsif url_or_user_name && repo_name.nil? && file_name.nil?
          url, user, repo_name, file_name = raw_address_from_page(url_or_user_name)
        else
          log_info(USAGE)
          return nil
        end
        return nil if (@download_stb_rb_requests ||= {}).key?(url)

        log_info("* INFO: invoking download_stb_rb")
        log_info("** user_name:       #{user}")
        log_info("** repo_name:       #{repo_name}")
        log_info("** file_name:       #{file_name}")
        log_info("** raw_content_url: #{url}")
        download_stb_rb_raw(url, [user, repo_name, file_name].join("/"),
                            { user_name: user, repo_name: repo_name, file_name: file_name })
      end

      def download_stb_rb_raw(download_url, save_path, metadata = {})
        entry = metadata.merge(download_url: download_url, save_path: save_path)
        (@download_stb_rb_requests ||= {})[download_url] = entry
        answer = entry.dup
        entry[:request] = http_get(download_url)
        answer
      end

      def tick_download_stb_rb
        return unless @download_stb_rb_requests && (Kernel.tick_count % 60).zero?

        @download_stb_rb_requests.each_value do |entry|
          request = entry[:request]
          next unless request && request[:complete]

          finish_download(entry, request)
        end
        @download_stb_rb_requests.reject! { |_url, entry| entry[:request] && entry[:request][:complete] }
      rescue Exception
        @download_stb_rb_requests = {}
        raise
      end

      private

      def raw_address_from_page(page)
        unless page.include?(SITE_HOST)
          log_info(USAGE)
          raise "* ERROR: Only #{SITE_HOST} addresses are supported."
        end
        unless page.end_with?(".rb")
          log_info(USAGE)
          raise "* ERROR: The url must point to a single file (url must end in .rb)."
        end

        raw = page.gsub(SITE_HOST, RAW_HOST).gsub("/blob/", "/")
        after_host = page.split(SITE_HOST, 2)[1].split("/").reject(&:empty?)
        [raw, after_host[0], after_host[1..-1].find { |segment| !segment.empty? }, after_host[-1]]
      end

      def finish_download(entry, request)
        if request[:http_response_code] == 200
          write_file(entry[:save_path], request[:response_data])
          log_info("\n* INFO: File written to #{entry[:save_path]}\nVerify the contents of the file and then add the following to the top of main.rb:\n#+begin_src\n  require \"#{entry[:save_path]}\"\n#+end_src")
        else
          log_info("\n* ERROR: Failed to download #{entry[:download_url]}.\nResponse code: #{request[:http_response_code]}\n")
        end
        show_console
      end
    end
  end
end
